// The one update phase that the whole program shares, and its JSON form as the pages read it
// (the "korimel://update" event and `update_snapshot`).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korimel::updates {

enum class UpdateStep { download, install };
enum class UpdateFailure { network, unavailable, signature, install };

std::string_view wire_name(UpdateStep step);
std::string_view wire_name(UpdateFailure reason);

namespace phase {
struct Idle {};
struct Checking {};
// Byte counts are 64-bit floating-point numbers, as every byte count the pages read.
struct Downloading {
    std::string version;
    double downloaded = 0;
    std::optional<double> total;
};
struct Ready {
    std::string version;
};
struct Installing {
    std::string version;
};
struct Failed {
    UpdateStep step = UpdateStep::download;
    UpdateFailure reason = UpdateFailure::network;
};
}  // namespace phase

using UpdatePhase =
    std::variant<phase::Idle, phase::Checking, phase::Downloading, phase::Ready, phase::Installing, phase::Failed>;

// Members in their declared order, the tag "phase" first; counts written with a fraction
// (1048576.0) and a count that is not finite as null.
nlohmann::ordered_json to_json(const UpdatePhase& phase);

}  // namespace korimel::updates

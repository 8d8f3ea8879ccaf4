// Which build of the helper is present and which questions it understands. Asked once per run:
// the first answer the helper gives is kept, a helper that could not be asked is asked again.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korimel {

struct Korimel;

struct HelperBuild {
    std::optional<std::string> version;
    std::optional<std::string> commit;
    std::optional<std::string> catalog_digest;
    std::optional<std::vector<std::string>> commands;
    bool operator==(const HelperBuild&) const = default;
};

enum class Support { yes, no, unknown };

// yes: `commands` lists the name; no: it is a list without it; unknown: no list.
Support helper_supports(const HelperBuild& build, std::string_view command);

// The first line of the helper's output that reads as a build; the empty build when none does.
HelperBuild parse_helper_build(std::string_view output);
nlohmann::ordered_json write_helper_build(const HelperBuild& build);

// From the cache, else from the helper ("--version", 60 s). Never fails: a helper that cannot
// be asked gives the empty build, logged and not kept.
asio::awaitable<HelperBuild> query_helper_build(std::shared_ptr<Korimel> ko);

}  // namespace korimel

/*
 * Turns the shared update phase into the JSON the pages read. Each alternative of the variant
 * becomes an object tagged by "phase" that carries only that alternative's fields, and the step
 * and failure enums become fixed lower-case names.
 */
#include "korimel/updates/phase.hpp"

#include <cmath>

#include "runtime/overloaded.hpp"

namespace korimel::updates {

// Any step other than download reads as "install".
std::string_view wire_name(UpdateStep step) { return step == UpdateStep::download ? "download" : "install"; }

std::string_view wire_name(UpdateFailure reason) {
    switch (reason) {
        case UpdateFailure::network: return "network";
        case UpdateFailure::unavailable: return "unavailable";
        case UpdateFailure::signature: return "signature";
        case UpdateFailure::install: return "install";
    }
    // Reached only for a value outside the four named enumerators, which then reads as a network
    // failure.
    return "network";
}

namespace {
nlohmann::ordered_json count(double value) {
    // JSON has no NaN or infinity, so such a count is written as null.
    if (!std::isfinite(value)) return nullptr;
    return value;
}
}  // namespace

nlohmann::ordered_json to_json(const UpdatePhase& phase) {
    using nlohmann::ordered_json;
    return std::visit(
        overloaded{
            [](const phase::Idle&) {
                return ordered_json{{"phase", "idle"}};
            },
            [](const phase::Checking&) {
                return ordered_json{{"phase", "checking"}};
            },
            [](const phase::Downloading& p) {
                return ordered_json{{"phase", "downloading"},
                                    {"version", p.version},
                                    {"downloaded", count(p.downloaded)},
                                    {"total", p.total ? count(*p.total) : ordered_json(nullptr)}};
            },
            [](const phase::Ready& p) {
                return ordered_json{{"phase", "ready"}, {"version", p.version}};
            },
            [](const phase::Installing& p) {
                return ordered_json{{"phase", "installing"}, {"version", p.version}};
            },
            [](const phase::Failed& p) {
                // A failure carries no version, only the step that failed and the reason.
                return ordered_json{{"phase", "failed"}, {"step", wire_name(p.step)}, {"reason", wire_name(p.reason)}};
            },
        },
        phase);
}

}  // namespace korimel::updates

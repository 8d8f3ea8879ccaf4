/*
 * Maps each ErrorKind to its JSON name and its log name by using the enum's numeric value as an
 * index into one table, and maps a JSON name back by searching that table. It also builds
 * KorimelError values and turns them into the JSON object the pages receive.
 */
#include "runtime/error.hpp"

#include <array>

namespace korimel {

namespace {
struct KindNames {
    std::string_view wire;
    std::string_view display;
};
// Rows are looked up by the enum's numeric value, so they must stay in the declaration order of
// ErrorKind. at() throws std::out_of_range for a value past the last row.
constexpr std::array<KindNames, 11> kKindNames{{
    {"network", "Network"},
    {"unauthorized", "Unauthorized"},
    {"session_expired", "SessionExpired"},
    {"not_found", "NotFound"},
    {"conflict", "Conflict"},
    {"validation", "Validation"},
    {"rate_limited", "RateLimited"},
    {"http", "Http"},
    {"storage", "Storage"},
    {"executor", "Executor"},
    {"internal", "Internal"},
}};
}  // namespace

std::string_view wire_name(ErrorKind kind) { return kKindNames.at(static_cast<std::size_t>(kind)).wire; }
std::string_view display_name(ErrorKind kind) { return kKindNames.at(static_cast<std::size_t>(kind)).display; }

// Linear search over the wire column, where the index of the match is the enum value. Display
// spellings such as "NotFound", or any unknown name, give nullopt.
std::optional<ErrorKind> error_kind_from_wire(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i].wire == name) return static_cast<ErrorKind>(i);
    return std::nullopt;
}

KorimelError new_korimel_error(ErrorKind kind, std::string_view message) {
    return KorimelError{kind, std::string(message), std::nullopt, std::nullopt, {}};
}

nlohmann::json serialize_korimel_error(const KorimelError& error) {
    // nlohmann::json keeps object members sorted by name, which is the order the pages receive.
    nlohmann::json out = nlohmann::json::object();
    out["kind"] = wire_name(error.kind);
    out["message"] = error.message;
    // An empty optional becomes an explicit JSON null, so the key is always present.
    out["status"] = error.status ? nlohmann::json(*error.status) : nlohmann::json(nullptr);
    out["code"] = error.code ? nlohmann::json(*error.code) : nlohmann::json(nullptr);
    out["details"] = error.details;
    return out;
}

}  // namespace korimel

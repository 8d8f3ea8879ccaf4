// The one error value that the program's own operations pass up to the pages. It sits at the
// bottom layer because every layer fails with it, the platform services (keychain) included.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/expected.hpp"  // KO_TRY / KO_CO_TRY, the early return every Result meets

namespace korimel {

enum class ErrorKind : std::uint8_t {
    network,
    unauthorized,
    session_expired,
    not_found,
    conflict,
    validation,
    rate_limited,
    http,
    storage,
    executor,
    internal,
};

// "session_expired": the name written in JSON.
std::string_view wire_name(ErrorKind kind);
// "SessionExpired": the name written in log lines.
std::string_view display_name(ErrorKind kind);
std::optional<ErrorKind> error_kind_from_wire(std::string_view name);

struct KorimelError {
    ErrorKind kind = ErrorKind::internal;
    std::string message;
    std::optional<std::uint16_t> status;
    std::optional<std::string> code;
    std::vector<std::string> details;

    bool operator==(const KorimelError&) const = default;
};

KorimelError new_korimel_error(ErrorKind kind, std::string_view message);

// {"code", "details", "kind", "message", "status"}: a JSON object with sorted members; absent
// status and code are null, details is always an array.
nlohmann::json serialize_korimel_error(const KorimelError& error);

// A result nobody looks at is a compiler warning: a class rather than an alias, so that it can
// be [[nodiscard]]. It is a std::expected in every other respect.
template <class T>
class [[nodiscard]] Result : public std::expected<T, KorimelError> {
    using Base = std::expected<T, KorimelError>;

public:
    using Base::Base;
    Result() = default;
    Result(Base other) : Base(std::move(other)) {}
};

inline std::unexpected<KorimelError> fail(ErrorKind kind, std::string_view message) {
    return std::unexpected(new_korimel_error(kind, message));
}

}  // namespace korimel

// The executor's line protocol: control events read from its standard output and the JSON
// lines written to its standard input.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korimel::executor {

// The marker that opens a control line, compared byte for byte from the first byte.
inline constexpr std::string_view kControlMarker = "KORIMEL_CONTROL ";

// One application as the executor's catalog reports it.
struct ApplicationStatus {
    std::string name;
    std::string status;  // "INSTALLED", "UNAVAILABLE", "OFF"; anything else reads as unusable
    std::optional<std::string> version;
    std::optional<std::string> executable;
    std::string guidance;
    std::uint32_t declared = 0;
    std::uint32_t available = 0;
    std::uint32_t unsupported = 0;
    bool operator==(const ApplicationStatus&) const = default;
};

// One registered script that a held request would run.
struct ApprovalScript {
    std::string script_id;
    std::optional<std::string> host;
    std::optional<std::string> sha256;
    std::optional<std::string> source;
    bool truncated = false;
    std::optional<std::string> error;
    bool operator==(const ApprovalScript&) const = default;
};

namespace event {
struct Starting {};
struct CatalogLoading {};
struct Catalog {
    std::string digest;
    std::uint32_t declared = 0;
    std::vector<ApplicationStatus> applications;
};
struct Connecting {
    std::uint32_t attempt = 0;
};
struct Connected {
    std::vector<std::string> applications;
    std::uint32_t operations = 0;
};
struct Disconnected {
    std::string outcome;
    std::string detail;
};
struct TokenRequired {};
struct ApprovalPending {
    std::string request_id;
    std::string operation;
    std::optional<std::string> application;
    std::string description;
    std::string arguments;
    std::vector<ApprovalScript> scripts;
    double expires_in = 0;
};
struct ApprovalResolved {
    std::string request_id;
};
struct SessionAllowed {
    std::string session_id;
};
struct RequestStarted {
    std::string request_id;
    std::string operation;
};
struct RequestFinished {
    std::string request_id;
    std::optional<std::string> error_code;
};
struct Warning {
    std::string code;
};
struct Fatal {
    std::string code;
    std::string message;
};
struct Stopped {};
struct Unknown {};
}  // namespace event

// Alternatives in the protocol's declared order.
using ControlEvent = std::variant<event::Starting, event::CatalogLoading, event::Catalog, event::Connecting,
                                  event::Connected, event::Disconnected, event::TokenRequired, event::ApprovalPending,
                                  event::ApprovalResolved, event::SessionAllowed, event::RequestStarted,
                                  event::RequestFinished, event::Warning, event::Fatal, event::Stopped, event::Unknown>;

enum class ControlEventKind : std::uint8_t {
    starting,
    catalog_loading,
    catalog,
    connecting,
    connected,
    disconnected,
    token_required,
    approval_pending,
    approval_resolved,
    session_allowed,
    request_started,
    request_finished,
    warning,
    fatal,
    stopped,
    unknown,
};

// The variant a tag names; any tag not in the protocol is `unknown`.
ControlEventKind parse_control_event_kind(std::string_view tag);

// The event of one standard output line (already cut at its line feed), or nothing when the
// line is not a well-formed control line.
std::optional<ControlEvent> parse_control_event(std::string_view line);

// Input lines, without their line feed: compact JSON, members in ascending byte order.
std::string auth_line(std::string_view access_token, std::string_view device_credential);
std::string renewal_auth_line(std::string_view access_token);
std::string allow_sessions_line(const std::set<std::string>& session_ids);
// A refusal always carries for_session false.
std::string approval_line(std::string_view request_id, bool approved, bool for_session);
std::string shutdown_line();

}  // namespace korimel::executor

// The executor status: the one picture of the local executor that the interface receives.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korimel/executor/protocol.hpp"

namespace korimel {

enum class ExecutorState : std::uint8_t {
    stopped,
    starting,
    loading_catalog,
    connecting,
    connected,
    reconnecting,
    stopping,
    error,
};

// "loading_catalog": the JSON form.
std::string_view wire_name(ExecutorState state);
// "LoadingCatalog": the form of the status summary.
std::string_view display_name(ExecutorState state);

enum class RuntimeKind : std::uint8_t { dev_checkout, bundled };

struct RuntimeInfo {
    RuntimeKind kind = RuntimeKind::bundled;
    std::string location;
    bool operator==(const RuntimeInfo&) const = default;
};

struct ExecutorIssue {
    std::string code;
    std::string message;
    bool operator==(const ExecutorIssue&) const = default;
};

struct PendingApproval {
    std::string request_id;
    std::string operation;
    std::optional<std::string> application;
    std::string description;
    std::string arguments;
    std::vector<executor::ApprovalScript> scripts;
    double expires_at_ms = 0;
    bool operator==(const PendingApproval&) const = default;
};

struct LocalRequest {
    std::string request_id;
    std::string operation;
    double started_at_ms = 0;
    std::optional<double> finished_at_ms;
    std::optional<std::string> error_code;
    bool operator==(const LocalRequest&) const = default;
};

// Default-constructed: the empty stopped snapshot.
struct ExecutorSnapshot {
    ExecutorState state = ExecutorState::stopped;
    std::optional<std::string> workspace_id;
    std::optional<std::string> device_id;
    std::optional<RuntimeInfo> runtime;
    std::optional<std::string> catalog_digest;
    std::uint32_t declared_operations = 0;
    std::uint32_t advertised_operations = 0;
    std::vector<executor::ApplicationStatus> applications;
    std::vector<std::string> connected_applications;
    std::optional<ExecutorIssue> last_error;
    std::optional<std::string> last_disconnect;
    std::vector<PendingApproval> pending_approvals;
    std::vector<LocalRequest> recent_requests;
    std::uint32_t restarts = 0;
    std::optional<double> started_at_ms;
    std::optional<double> connected_at_ms;
    bool operator==(const ExecutorSnapshot&) const = default;
};

inline constexpr std::size_t kRecentRequestsLimit = 30;

// What the supervisor must do after an event was applied.
struct ControlFollowUp {
    enum class Kind : std::uint8_t { none, token_needed, fatal, session_allowed };
    Kind kind = Kind::none;
    std::string session_id;  // for session_allowed
};

// Folds one event into the snapshot; `now_ms` is one clock reading taken for the event.
ControlFollowUp apply_control_event(ExecutorSnapshot& snapshot, const executor::ControlEvent& event, double now_ms);

// The sentence shown for a disconnection.
std::string disconnect_sentence(std::string_view outcome, std::string_view detail);

// The JSON form: 16 members in declared order, every member present.
nlohmann::ordered_json serialize_executor_snapshot(const ExecutorSnapshot& snapshot);

}  // namespace korimel

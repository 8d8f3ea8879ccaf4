/*
 * Keeps the executor status snapshot and turns it into JSON for the pages. apply_control_event
 * folds each parsed control event into an ExecutorSnapshot, updating state, catalog, pending
 * approvals and recent requests. For token requests, allowed sessions and fatal errors it instead
 * returns a ControlFollowUp for the caller to act on. serialize_executor_snapshot writes every
 * field in a fixed member order, turning missing optionals and non-finite times into null.
 * wire_name, display_name and disconnect_sentence supply the protocol name, the readable name and
 * the one-line disconnect text.
 */
#include "korimel/executor/snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "runtime/log.hpp"
#include "runtime/utf8.hpp"

namespace korimel {
namespace {

// Fixed sentences chosen by disconnect_sentence; kRotatingDetail is compared against the detail
// exactly.
constexpr std::string_view kDisconnectRejected = "Korimel's service didn't accept this computer";
constexpr std::string_view kDisconnectUnreachable = "Can't reach the Korimel API";
constexpr std::string_view kDisconnectClosed = "Connection closed";
constexpr std::string_view kDisconnectRotating = "Renewing the connection";
constexpr std::string_view kRotatingDetail = "Rotating access token";
// Limit passed to utf8::cut for any other disconnect detail.
constexpr std::size_t kDisconnectDetailChars = 160;

template <class J>
J optional_text(const std::optional<std::string>& v) {
    return v ? J(*v) : J(nullptr);
}

template <class J>
J time_value(std::optional<double> v) {
    // Absent times and NaN or infinite times are both written as null.
    return v && std::isfinite(*v) ? J(*v) : J(nullptr);
}

// Templated on the JSON type; with ordered_json the members appear in the order they are assigned
// here.
template <class J>
J snapshot_to(const ExecutorSnapshot& s) {
    J out = J::object();
    out["state"] = wire_name(s.state);
    out["workspace_id"] = optional_text<J>(s.workspace_id);
    out["device_id"] = optional_text<J>(s.device_id);
    if (s.runtime) {
        J runtime = J::object();
        // Any kind other than bundled is written as dev_checkout.
        runtime["kind"] = s.runtime->kind == RuntimeKind::bundled ? "bundled" : "dev_checkout";
        runtime["location"] = s.runtime->location;
        out["runtime"] = std::move(runtime);
    } else {
        out["runtime"] = nullptr;
    }
    out["catalog_digest"] = optional_text<J>(s.catalog_digest);
    out["declared_operations"] = s.declared_operations;
    out["advertised_operations"] = s.advertised_operations;
    J apps = J::array();
    for (const auto& a : s.applications) {
        J app = J::object();
        app["name"] = a.name;
        app["status"] = a.status;
        app["version"] = optional_text<J>(a.version);
        app["executable"] = optional_text<J>(a.executable);
        app["guidance"] = a.guidance;
        app["declared"] = a.declared;
        app["available"] = a.available;
        app["unsupported"] = a.unsupported;
        apps.push_back(std::move(app));
    }
    out["applications"] = std::move(apps);
    out["connected_applications"] = s.connected_applications;
    if (s.last_error) {
        J issue = J::object();
        issue["code"] = s.last_error->code;
        issue["message"] = s.last_error->message;
        out["last_error"] = std::move(issue);
    } else {
        out["last_error"] = nullptr;
    }
    out["last_disconnect"] = optional_text<J>(s.last_disconnect);
    J pending = J::array();
    for (const auto& p : s.pending_approvals) {
        J entry = J::object();
        entry["request_id"] = p.request_id;
        entry["operation"] = p.operation;
        entry["application"] = optional_text<J>(p.application);
        entry["description"] = p.description;
        entry["arguments"] = p.arguments;
        J scripts = J::array();
        for (const auto& sc : p.scripts) {
            J script = J::object();
            script["script_id"] = sc.script_id;
            script["host"] = optional_text<J>(sc.host);
            script["sha256"] = optional_text<J>(sc.sha256);
            script["source"] = optional_text<J>(sc.source);
            script["truncated"] = sc.truncated;
            script["error"] = optional_text<J>(sc.error);
            scripts.push_back(std::move(script));
        }
        entry["scripts"] = std::move(scripts);
        entry["expires_at_ms"] = time_value<J>(p.expires_at_ms);
        pending.push_back(std::move(entry));
    }
    out["pending_approvals"] = std::move(pending);
    J recent = J::array();
    for (const auto& r : s.recent_requests) {
        J entry = J::object();
        entry["request_id"] = r.request_id;
        entry["operation"] = r.operation;
        entry["started_at_ms"] = time_value<J>(r.started_at_ms);
        entry["finished_at_ms"] = time_value<J>(r.finished_at_ms);
        entry["error_code"] = optional_text<J>(r.error_code);
        recent.push_back(std::move(entry));
    }
    out["recent_requests"] = std::move(recent);
    out["restarts"] = s.restarts;
    out["started_at_ms"] = time_value<J>(s.started_at_ms);
    out["connected_at_ms"] = time_value<J>(s.connected_at_ms);
    return out;
}

void remove_approval(std::vector<PendingApproval>& list, const std::string& request_id) {
    std::erase_if(list, [&](const PendingApproval& p) { return p.request_id == request_id; });
}

}  // namespace

// The return after the switch covers a value outside the enumerators.
std::string_view wire_name(ExecutorState state) {
    switch (state) {
        case ExecutorState::stopped: return "stopped";
        case ExecutorState::starting: return "starting";
        case ExecutorState::loading_catalog: return "loading_catalog";
        case ExecutorState::connecting: return "connecting";
        case ExecutorState::connected: return "connected";
        case ExecutorState::reconnecting: return "reconnecting";
        case ExecutorState::stopping: return "stopping";
        case ExecutorState::error: return "error";
    }
    return "stopped";
}

// Readable names; loading_catalog reads as LoadingCatalog, without a space.
std::string_view display_name(ExecutorState state) {
    switch (state) {
        case ExecutorState::stopped: return "Stopped";
        case ExecutorState::starting: return "Starting";
        case ExecutorState::loading_catalog: return "LoadingCatalog";
        case ExecutorState::connecting: return "Connecting";
        case ExecutorState::connected: return "Connected";
        case ExecutorState::reconnecting: return "Reconnecting";
        case ExecutorState::stopping: return "Stopping";
        case ExecutorState::error: return "Error";
    }
    return "Stopped";
}

// outcome takes precedence: "rejected" and "unreachable" ignore detail. Otherwise an empty detail
// gives "Connection closed", the exact rotation detail gives "Renewing the connection", and any
// other detail is shown cut by utf8::cut to 160.
std::string disconnect_sentence(std::string_view outcome, std::string_view detail) {
    if (outcome == "rejected") return std::string(kDisconnectRejected);
    if (outcome == "unreachable") return std::string(kDisconnectUnreachable);
    if (detail.empty()) return std::string(kDisconnectClosed);
    if (detail == kRotatingDetail) return std::string(kDisconnectRotating);
    return utf8::cut(detail, kDisconnectDetailChars);
}

// Changes s in place; now_ms stamps the connection time, approval expiry and request times. Events
// that need nothing from the caller return an empty follow-up.
ControlFollowUp apply_control_event(ExecutorSnapshot& s, const executor::ControlEvent& event, double now_ms) {
    using namespace executor::event;
    return std::visit(
        [&](const auto& e) -> ControlFollowUp {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Starting>) {
                s.state = ExecutorState::starting;
            } else if constexpr (std::is_same_v<E, CatalogLoading>) {
                s.state = ExecutorState::loading_catalog;
            } else if constexpr (std::is_same_v<E, Catalog>) {
                // A catalog replaces the application list wholesale and leaves state unchanged.
                s.catalog_digest = e.digest;
                s.declared_operations = e.declared;
                s.applications = e.applications;
            } else if constexpr (std::is_same_v<E, Connecting>) {
                // Example: at first start, attempt 1 with no connected_at_ms gives connecting;
                // attempt 2, or any attempt after an earlier connection, gives reconnecting.
                s.state =
                    (s.connected_at_ms || e.attempt > 1) ? ExecutorState::reconnecting : ExecutorState::connecting;
            } else if constexpr (std::is_same_v<E, Connected>) {
                s.state = ExecutorState::connected;
                s.connected_applications = e.applications;
                s.advertised_operations = e.operations;
                s.connected_at_ms = now_ms;
                // A connection clears the last error and resets the restart count to 0.
                s.last_error.reset();
                s.restarts = 0;
            } else if constexpr (std::is_same_v<E, Disconnected>) {
                s.state = ExecutorState::reconnecting;
                // A disconnect drops every pending approval.
                s.pending_approvals.clear();
                s.last_disconnect = disconnect_sentence(e.outcome, e.detail);
            } else if constexpr (std::is_same_v<E, TokenRequired>) {
                // Only asks the caller for a token; the snapshot is unchanged.
                return {ControlFollowUp::Kind::token_needed, {}};
            } else if constexpr (std::is_same_v<E, ApprovalPending>) {
                // Removing first keeps request ids unique, and a repeated request moves to the end
                // with fresh data. Expiry example: expires_in 30 at now_ms 1000 gives 31000.
                remove_approval(s.pending_approvals, e.request_id);
                s.pending_approvals.push_back(PendingApproval{e.request_id, e.operation, e.application, e.description,
                                                              e.arguments, e.scripts, e.expires_in * 1000.0 + now_ms});
            } else if constexpr (std::is_same_v<E, ApprovalResolved>) {
                remove_approval(s.pending_approvals, e.request_id);
            } else if constexpr (std::is_same_v<E, SessionAllowed>) {
                return {ControlFollowUp::Kind::session_allowed, e.session_id};
            } else if constexpr (std::is_same_v<E, RequestStarted>) {
                // Newest first; once the list exceeds kRecentRequestsLimit, the oldest entries
                // fall off the end.
                s.recent_requests.insert(s.recent_requests.begin(),
                                         LocalRequest{e.request_id, e.operation, now_ms, std::nullopt, std::nullopt});
                if (s.recent_requests.size() > kRecentRequestsLimit) s.recent_requests.resize(kRecentRequestsLimit);
            } else if constexpr (std::is_same_v<E, RequestFinished>) {
                // Finds the newest entry with that id; a finish for an entry never seen or already
                // evicted is ignored.
                auto it = std::find_if(s.recent_requests.begin(), s.recent_requests.end(),
                                       [&](const LocalRequest& r) { return r.request_id == e.request_id; });
                if (it != s.recent_requests.end()) {
                    it->finished_at_ms = now_ms;
                    it->error_code = e.error_code;
                }
            } else if constexpr (std::is_same_v<E, Warning>) {
                // Warnings are only logged and not kept in the snapshot.
                log::target("korimel_lib::korimel::executor::status")->warn("Executor warning: {}", e.code);
            } else if constexpr (std::is_same_v<E, Fatal>) {
                // Records the issue and tells the caller through the fatal follow-up.
                s.state = ExecutorState::error;
                s.last_error = ExecutorIssue{e.code, e.message};
                return {ControlFollowUp::Kind::fatal, {}};
            } else if constexpr (std::is_same_v<E, Stopped>) {
                // Stopped clears pending approvals but leaves state unchanged.
                s.pending_approvals.clear();
            }
            return {};
        },
        event);
}

// ordered_json keeps the member order set by snapshot_to.
nlohmann::ordered_json serialize_executor_snapshot(const ExecutorSnapshot& snapshot) {
    return snapshot_to<nlohmann::ordered_json>(snapshot);
}

}  // namespace korimel

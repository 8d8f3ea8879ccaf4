// The three notifiers: subsystems that publish events do so only through these callables, which
// setup makes and hands over. Each holds the application handle and emits one event to every page.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace korimel {

class AppHandle;

inline constexpr const char* kSessionExpiredEvent = "korimel://session-expired";
inline constexpr const char* kExecutorStatusEvent = "korimel://executor-status";
inline constexpr const char* kUpdateEvent = "korimel://update";

struct Notifiers {
    // No payload. Held by the session store (its `on_expired`).
    std::function<void()> session_expired;
    // The executor snapshot in its JSON form. Held by the executor manager. Also logs
    // "This computer's helper: {summary}" under `korimel_lib::korimel` when the summary differs
    // from the last one it logged.
    std::function<void(const nlohmann::ordered_json& snapshot)> executor_status;
    // The update phase in its JSON form. Kept as the state's update notifier.
    std::function<void(const nlohmann::ordered_json& phase)> update;
};

Notifiers make_notifiers(std::shared_ptr<AppHandle> app);

// "Connected", or "Reconnecting (last problem: executor_restarting)": the state's display name
// and the last problem's code when the snapshot holds one.
std::string executor_summary(const nlohmann::ordered_json& snapshot);

}  // namespace korimel

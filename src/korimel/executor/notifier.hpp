// The executor-status notifier: sends every status change to the pages and logs a one-line
// summary whenever that summary changes.
#pragma once

#include <memory>
#include <string>

#include "korimel/executor/status.hpp"

namespace korimel {

class AppHandle;

inline constexpr std::string_view kExecutorStatusEvent = "korimel://executor-status";

// "Connected", or "Reconnecting (last problem: executor_restarting)".
std::string executor_status_summary(const ExecutorSnapshot& snapshot);

// emit_executor_status, bound to the application handle.
StatusNotifier make_executor_status_notifier(std::shared_ptr<AppHandle> app);

}  // namespace korimel

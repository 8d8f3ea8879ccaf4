// The executor part of the application state: status, log, the running supervisor's slot and
// the status notifier; and the stop that signing out, folder removal and exit rely on.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "korimel/executor/snapshot.hpp"
#include "korimel/executor/status.hpp"
#include "korimel/executor/timings.hpp"

namespace korimel {

class ExecutorLog;       // executor/log.hpp
struct SupervisorHandle;  // executor/supervisor.hpp

class ExecutorManager {
public:
    // `approvals_file`: "session-approvals.json" in the application data folder. Reads nothing.
    ExecutorManager(StatusNotifier notifier, std::optional<std::filesystem::path> approvals_file,
                    ExecutorTimings timings = {});
    ~ExecutorManager();
    ExecutorManager(const ExecutorManager&) = delete;
    ExecutorManager& operator=(const ExecutorManager&) = delete;

    const std::shared_ptr<ExecutorStatus>& status() const { return status_; }
    const std::shared_ptr<ExecutorLog>& log() const { return log_; }
    const std::optional<std::filesystem::path>& approvals_file() const { return approvals_file_; }
    const ExecutorTimings& timings() const { return timings_; }

private:
    friend struct ExecutorManagerAccess;  // manager.cpp: the slot operations

    std::optional<std::filesystem::path> approvals_file_;
    ExecutorTimings timings_;
    std::shared_ptr<ExecutorStatus> status_;
    std::shared_ptr<ExecutorLog> log_;

    // The supervisor slot. Held only to put a handle in or take it out, never across a wait.
    std::mutex slot_mutex_;
    std::shared_ptr<SupervisorHandle> slot_;
    // Raised by every stop asked from outside; a start that sees it move gives way.
    std::uint64_t stop_epoch_ = 0;
};

// Takes the running supervisor out and stops it: status "stopping", then, after the supervisor
// ended or at most the stop wait (7 s), "stopped" with no pending approvals. Returns at once and
// changes nothing when none runs. Never fails.
asio::awaitable<void> stop_executor(std::shared_ptr<ExecutorManager> manager);

// A copy of the executor status. Never fails.
ExecutorSnapshot current_executor_snapshot(const ExecutorManager& manager);

}  // namespace korimel

// The executor part of the application state: status, log, the running supervisor's slot and
// the status notifier; and the stop that signing out, folder removal and exit rely on.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "korimel/executor/launch.hpp"
#include "korimel/executor/snapshot.hpp"
#include "korimel/executor/status.hpp"
#include "korimel/executor/timings.hpp"
#include "runtime/error.hpp"

namespace korimel {

class ExecutorLog;        // executor/log.hpp
class ExecutorSession;    // executor/session_source.hpp
struct SupervisorHandle;  // executor/handle.hpp

class ExecutorManager {
public:
    // `approvals_file`: "session-approvals.json" in the application data folder. Reads nothing.
    // `blocking`: the pool the supervisors do their file work on (none: in place).
    ExecutorManager(StatusNotifier notifier, std::optional<std::filesystem::path> approvals_file,
                    ExecutorTimings timings = {}, asio::thread_pool* blocking = nullptr);
    ~ExecutorManager();
    ExecutorManager(const ExecutorManager&) = delete;
    ExecutorManager& operator=(const ExecutorManager&) = delete;

    const std::shared_ptr<ExecutorStatus>& status() const { return status_; }
    const std::shared_ptr<ExecutorLog>& log() const { return log_; }
    const std::optional<std::filesystem::path>& approvals_file() const { return approvals_file_; }
    const ExecutorTimings& timings() const { return timings_; }
    asio::thread_pool* blocking() const { return blocking_; }

private:
    friend struct ExecutorManagerAccess;  // manager.cpp: the slot operations

    std::optional<std::filesystem::path> approvals_file_;
    ExecutorTimings timings_;
    asio::thread_pool* blocking_;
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

// The count of stops asked from outside so far. executor_start reads it before its checks and
// hands it to start_executor_supervisor: a stop in between wins over the start.
std::uint64_t executor_stop_epoch(ExecutorManager& manager);

// The end of executor_start: stops any running supervisor, resets the status and the log,
// spawns the new supervisor and puts it in the slot; answers the status then. Starts nothing and
// answers nullopt when a stop was asked after `stop_epoch` was read.
asio::awaitable<std::optional<ExecutorSnapshot>> start_executor_supervisor(std::shared_ptr<ExecutorManager> manager,
                                                                           ExecutorLaunch launch,
                                                                           std::string device_credential,
                                                                           std::shared_ptr<ExecutorSession> session,
                                                                           std::uint64_t stop_epoch);

// Queues the artist's answer to a pending approval for the running executor.
asio::awaitable<Result<void>> resolve_executor_approval(std::shared_ptr<ExecutorManager> manager,
                                                        std::string request_id, bool approved, bool for_session);

inline constexpr std::string_view kApprovalNotPending = "This approval is no longer pending on this computer.";
inline constexpr std::string_view kExecutorNotConnected = "Korimel isn't connected to the apps on this computer.";
inline constexpr std::string_view kApprovalLost =
    "Korimel lost its connection to this computer before your answer was sent.";

}  // namespace korimel

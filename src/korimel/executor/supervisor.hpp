// The supervisor: one task per executor start that runs the executor program, feeds it, reads
// it, restarts it with back-off and shuts it down when asked.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "korimel/executor/handle.hpp"
#include "korimel/executor/launch.hpp"
#include "korimel/executor/log.hpp"
#include "korimel/executor/session_source.hpp"
#include "korimel/executor/status.hpp"
#include "korimel/executor/timings.hpp"

namespace korimel {

inline constexpr std::string_view kIssueSignedOut = "signed_out";
inline constexpr std::string_view kIssueSpawnFailed = "spawn_failed";
inline constexpr std::string_view kIssueRestarting = "executor_restarting";
inline constexpr std::string_view kIssueCrashed = "executor_crashed";
// An end without restart that no fatal event explained: the executor is not running any more.
inline constexpr std::string_view kIssueExited = "executor_exited";
// The supervision itself failed; the program it ran was ended with it.
inline constexpr std::string_view kSupervisorFailed = "The helper stopped because its supervision failed.";

struct SupervisorInputs {
    ExecutorLaunch launch;
    std::string device_credential;
    std::shared_ptr<ExecutorStatus> status;
    std::uint64_t generation = 0;  // writes of a superseded generation are dropped
    std::shared_ptr<ExecutorLog> log;
    std::shared_ptr<ExecutorSession> session;
    std::optional<std::filesystem::path> approvals_file;
    std::shared_ptr<OnceSignal> stop;
    std::shared_ptr<OnceSignal> done;  // set when the task ends, however it ends
    std::shared_ptr<LineQueue> lines;  // read until the task ends
    ExecutorTimings timings;
    // Where the approvals file is read and written, off the runtime's threads; none: in place.
    asio::thread_pool* blocking = nullptr;
};

// Run on a strand: the supervisor's helper tasks share its executor.
asio::awaitable<void> supervise_executor(SupervisorInputs inputs);

}  // namespace korimel

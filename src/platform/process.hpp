// A child process with its three standard streams as pipes, in its own process group, whose
// end is awaited through a pidfd. Killed and reaped when let go while it still runs.
#pragma once

#include <sys/types.h>
#include <asio.hpp>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korimel::platform {

// Name and value pairs, in the order the child sees them.
using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

struct SpawnSpec {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_dir;
    EnvironmentList environment;  // the child's whole environment
};

// How a process ended: its exit code, or none when a signal ended it or its end is unknown.
struct ProcessExit {
    std::optional<int> code;
};

class ChildProcess {
public:
    // Fails with the system's error text.
    static std::expected<std::shared_ptr<ChildProcess>, std::string> spawn(const asio::any_io_executor& ex,
                                                                           const SpawnSpec& spec);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The pipes, shared with the tasks that read and write them.
    std::shared_ptr<asio::posix::stream_descriptor> input;
    std::shared_ptr<asio::posix::stream_descriptor> output;
    std::shared_ptr<asio::posix::stream_descriptor> errors;

    // Completes once the process has ended; reaps it. Call once, holding a reference to the process.
    asio::awaitable<ProcessExit> wait();
    bool exited() const { return reaped_; }
    // SIGKILL to the process itself (not its group); nothing once it has been reaped.
    void kill();
    // `sig` to the child's whole process group, grandchildren included. The group outlives a
    // reaped leader while its members run, so this still reaches them after the leader's end.
    void signal_group(int sig);

private:
    ChildProcess(const asio::any_io_executor& ex, pid_t pid, int pidfd);
    pid_t pid_;
    int pidfd_;
    asio::posix::stream_descriptor pid_watch_;
    bool reaped_ = false;
};

// Writes `line` and one line feed. False when the write failed.
asio::awaitable<bool> write_line(asio::posix::stream_descriptor& input, std::string line);

}  // namespace korimel::platform

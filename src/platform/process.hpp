// A child process with its three standard streams as pipes, in its own process group, started
// through a keeper of ours (process_keeper.hpp) that stays the ancestor of everything the child
// starts. The child's end is reported without letting go of what it started: the tree stays
// reachable, its group id reserved, until it is ended, and it is ended when let go.
#pragma once

#include <sys/types.h>
#include <asio.hpp>
#include <atomic>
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
    // Ends the tree when that has not been done (without waiting for it).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The pipes, shared with the tasks that read and write them.
    std::shared_ptr<asio::posix::stream_descriptor> input;
    std::shared_ptr<asio::posix::stream_descriptor> output;
    std::shared_ptr<asio::posix::stream_descriptor> errors;

    // Completes once the child itself has ended. What it started goes on until end() or kill():
    // a stream it still holds can be read to its end. One wait() or end() at a time.
    asio::awaitable<ProcessExit> wait();
    bool exited() const { return exited_.load(std::memory_order_acquire); }
    // `sig` to the child's process group. Its id stays the child's until the tree is ended (the
    // keeper holds the ended child unreaped), so this never reaches another program's group.
    // Nothing once the tree is being ended.
    void signal_group(int sig);
    // KILL to the child and to everything it started, the descendants that left its group or
    // session included; returns at once.
    void kill();
    // kill(), then completes once every process of the tree is gone.
    asio::awaitable<void> end();

private:
    ChildProcess(const asio::any_io_executor& ex, pid_t pid, int control, int report);
    // Reads what the keeper reported; false when the read was cancelled.
    asio::awaitable<bool> read_report();

    pid_t pid_;
    std::atomic<int> control_;  // closing it tells the keeper to end the tree
    asio::posix::stream_descriptor report_;
    std::string report_bytes_;
    ProcessExit exit_;
    std::atomic<bool> exited_{false};
    bool tree_gone_ = false;  // the keeper closed its report pipe: nothing of the tree is left
};

// Writes `line` and one line feed. False when the write failed.
asio::awaitable<bool> write_line(asio::posix::stream_descriptor& input, std::string line);

}  // namespace korimel::platform

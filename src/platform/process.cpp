#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <asio/experimental/as_tuple.hpp>

#include <cerrno>
#include <cstring>

namespace korimel::platform {
namespace {

using asio::experimental::as_tuple;

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    int take_read() { return std::exchange(read, -1); }
    int take_write() { return std::exchange(write, -1); }
};

}  // namespace

ChildProcess::ChildProcess(const asio::any_io_executor& ex, pid_t pid, int pidfd)
    : pid_(pid), pidfd_(pidfd), pid_watch_(ex, pidfd) {}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        // What the child started goes with it: the group id stays reserved until the leader is
        // reaped, so this cannot reach another program's group.
        ::kill(-pid_, SIGKILL);
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    asio::error_code ignored;
    pid_watch_.close(ignored);
    for (auto* pipe : {&input, &output, &errors}) {
        if (*pipe) (*pipe)->close(ignored);
    }
}

std::expected<std::shared_ptr<ChildProcess>, std::string> ChildProcess::spawn(const asio::any_io_executor& ex,
                                                                              const SpawnSpec& spec) {
    // A write to a pipe whose reader is gone must fail with EPIPE, not end this program.
    ::signal(SIGPIPE, SIG_IGN);

    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) return std::unexpected(os_error_text(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    const std::string dir = spec.working_dir.string();
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    const std::string program = spec.program.string();
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : spec.environment) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(os_error_text(rc));

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return std::unexpected(os_error_text(error));
    }
    std::shared_ptr<ChildProcess> child(new ChildProcess(ex, pid, pidfd));
    ::fcntl(in.write, F_SETFL, ::fcntl(in.write, F_GETFL) | O_NONBLOCK);
    ::fcntl(out.read, F_SETFL, ::fcntl(out.read, F_GETFL) | O_NONBLOCK);
    ::fcntl(err.read, F_SETFL, ::fcntl(err.read, F_GETFL) | O_NONBLOCK);
    child->input = std::make_shared<asio::posix::stream_descriptor>(ex, in.take_write());
    child->output = std::make_shared<asio::posix::stream_descriptor>(ex, out.take_read());
    child->errors = std::make_shared<asio::posix::stream_descriptor>(ex, err.take_read());
    return child;
}

asio::awaitable<ProcessExit> ChildProcess::wait() {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (WIFEXITED(status)) co_return ProcessExit{WEXITSTATUS(status)};
            co_return ProcessExit{std::nullopt};
        }
        if (r < 0 && errno != EINTR) {
            reaped_ = true;  // not ours to wait for any more: its end cannot be read
            co_return ProcessExit{std::nullopt};
        }
        auto [ec] =
            co_await pid_watch_.async_wait(asio::posix::stream_descriptor::wait_read, as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted) co_return ProcessExit{std::nullopt};
    }
}

void ChildProcess::kill() {
    if (!reaped_) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
}

void ChildProcess::signal_group(int sig) {
    // The group id is the leader's pid, which stays reserved while any member of the group lives.
    ::kill(-pid_, sig);
}

asio::awaitable<bool> write_line(asio::posix::stream_descriptor& input, std::string line) {
    line.push_back('\n');
    auto [ec, n] = co_await asio::async_write(input, asio::buffer(line), as_tuple(asio::use_awaitable));
    co_return !ec;
}

}  // namespace korimel::platform

/*
 * Starts a child through a starter process: the forked starter runs keeper::start, which forks the
 * keeper and exits. spawn reaps the starter and reads the keeper's first fixed-size Report to
 * learn the child's pid or the error that stopped it. After that, the report pipe carries the
 * child's end and reaches end of file once the keeper has ended the tree. Closing the control
 * pipe's write end is how kill asks for the tree to end. Both wait and end drive read_report,
 * which decodes the reports in order.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <asio/experimental/as_tuple.hpp>

#include <cerrno>
#include <cstring>

#include "platform/process_keeper.hpp"

extern char** environ;

namespace korimel::platform {
namespace {

using asio::experimental::as_tuple;
using keeper::Report;

// With glibc, ENOENT reads "No such file or directory (os error 2)".
std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        close_read();
        close_write();
    }
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void close_read() {
        if (read >= 0) ::close(std::exchange(read, -1));
    }
    void close_write() {
        if (write >= 0) ::close(std::exchange(write, -1));
    }
    // Hands ownership out, so the destructor no longer closes that end.
    int take_read() { return std::exchange(read, -1); }
    int take_write() { return std::exchange(write, -1); }
};

int non_blocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// The keeper's first report, read as it comes: the child runs its program, or the error that
// kept it from it.
std::optional<Report> first_report(int fd) {
    Report r{};
    std::size_t got = 0;
    while (got < sizeof r) {
        // A short read is accumulated until a whole Report has arrived. End of file or an error
        // before then gives nullopt, which spawn turns into ECHILD text.
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return r;
}

}  // namespace

ChildProcess::ChildProcess(const asio::any_io_executor& ex, pid_t pid, int control, int report)
    : pid_(pid), control_(control), report_(ex, report) {}

ChildProcess::~ChildProcess() {
    kill();
    asio::error_code ignored;
    report_.close(ignored);
    for (auto* pipe : {&input, &output, &errors}) {
        if (*pipe) (*pipe)->close(ignored);
    }
}

std::expected<std::shared_ptr<ChildProcess>, std::string> ChildProcess::spawn(const asio::any_io_executor& ex,
                                                                              const SpawnSpec& spec) {
    // A write to a pipe whose reader is gone must fail with EPIPE, not end this program.
    ::signal(SIGPIPE, SIG_IGN);

    Pipe in, out, err, control, report;
    // On failure, the pipes already opened are closed by their destructors.
    for (Pipe* p : {&in, &out, &err, &control, &report})
        if (!p->open()) return std::unexpected(os_error_text(errno));

    // NOTE: everything the starter uses is made here: after the fork it may not allocate.
    std::vector<std::string> argv_text{"korimel-process-keeper", keeper::kKeeperFlag, spec.working_dir.string(),
                                       std::to_string(spec.environment.size())};
    // The layout is the flag, the working directory, the entry count, the entries, the program and
    // its arguments, which is the layout keeper_entry reads. For example, environment {A=1},
    // program /bin/sh and arguments {-c, x} give keeper, flag, dir, "1", "A=1", "/bin/sh", "-c",
    // "x".
    for (const auto& [name, value] : spec.environment) argv_text.push_back(name + "=" + value);
    argv_text.push_back(spec.program.string());
    argv_text.insert(argv_text.end(), spec.arguments.begin(), spec.arguments.end());
    std::vector<char*> argv;
    // These pointers point into argv_text's strings, so argv_text must not change after this.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const keeper::Launch launch{.keeper_argv = argv.data(),
                                .envp = ::environ,
                                .child_stdin = in.read,
                                .child_stdout = out.write,
                                .child_stderr = err.write,
                                .control = control.read,
                                .report = report.write};

    const pid_t starter = ::fork();
    if (starter < 0) return std::unexpected(os_error_text(errno));
    // keeper::start never returns: it execs or calls _exit.
    if (starter == 0) keeper::start(launch);
    // The starter leaves the keeper an orphan at once, so the keeper is never ours to reap.
    while (::waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {}
    // The parent's copies of the child's ends are closed. Otherwise the child's output pipes, and
    // the report pipe, would never reach end of file while this process holds a writer.
    in.close_read();
    out.close_write();
    err.close_write();
    control.close_read();
    report.close_write();

    const auto first = first_report(report.read);
    // The keeper ended before it wrote any report.
    if (!first) return std::unexpected(os_error_text(ECHILD));
    // A failed report carries the keeper's errno, for example the one from an execve of a missing
    // program.
    if (first->kind != Report::started) return std::unexpected(os_error_text(first->value));

    std::shared_ptr<ChildProcess> child(
        new ChildProcess(ex, first->value, control.take_write(), non_blocking(report.take_read())));
    child->input = std::make_shared<asio::posix::stream_descriptor>(ex, non_blocking(in.take_write()));
    child->output = std::make_shared<asio::posix::stream_descriptor>(ex, non_blocking(out.take_read()));
    child->errors = std::make_shared<asio::posix::stream_descriptor>(ex, non_blocking(err.take_read()));
    return child;
}

asio::awaitable<bool> ChildProcess::read_report() {
    char buffer[64];
    // With as_tuple the error comes back as a value; n can be nonzero alongside an error, and
    // those bytes are still decoded.
    auto [ec, n] = co_await report_.async_read_some(asio::buffer(buffer), as_tuple(asio::use_awaitable));
    report_bytes_.append(buffer, n);
    // Reports may be split across reads, so leftover bytes wait in report_bytes_ for the next
    // call. A signalled report leaves exit_ without a code.
    while (report_bytes_.size() >= sizeof(Report)) {
        Report r;
        std::memcpy(&r, report_bytes_.data(), sizeof r);
        report_bytes_.erase(0, sizeof r);
        if (r.kind == Report::exited) exit_ = ProcessExit{r.value};
        if (r.kind == Report::exited || r.kind == Report::signalled) exited_.store(true, std::memory_order_release);
    }
    if (ec == asio::error::operation_aborted) co_return false;
    // End of file also lands here: the keeper closes its report pipe only on exit, after end_tree.
    if (ec && ec != asio::error::interrupted && ec != asio::error::try_again) {
        // The keeper is gone, and with it every process of the tree.
        tree_gone_ = true;
        exited_.store(true, std::memory_order_release);
    }
    co_return true;
}

asio::awaitable<ProcessExit> ChildProcess::wait() {
    while (!exited()) {
        const bool read = co_await read_report();
        // The read was cancelled, so the end is unknown.
        if (!read) co_return ProcessExit{std::nullopt};
    }
    co_return exit_;
}

void ChildProcess::signal_group(int sig) {
    // A negative pid addresses the group. Once control_ is closed, the keeper may reap the child
    // and free the group id, so no signal is sent after that.
    if (control_.load(std::memory_order_acquire) >= 0) ::kill(-pid_, sig);
}

void ChildProcess::kill() {
    // The exchange means only the first caller closes the descriptor, however many threads call
    // kill.
    const int control = control_.exchange(-1, std::memory_order_acq_rel);
    if (control >= 0) ::close(control);
}

asio::awaitable<void> ChildProcess::end() {
    kill();
    while (!tree_gone_) {
        const bool read = co_await read_report();
        if (!read) co_return;
    }
}

asio::awaitable<bool> write_line(asio::posix::stream_descriptor& input, std::string line) {
    // line is taken by value, so the line feed is added to its own copy, and the buffer stays
    // alive across the await.
    line.push_back('\n');
    auto [ec, n] = co_await asio::async_write(input, asio::buffer(line), as_tuple(asio::use_awaitable));
    co_return !ec;
}

}  // namespace korimel::platform

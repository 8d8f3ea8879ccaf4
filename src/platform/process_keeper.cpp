#include "platform/process_keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korimel::platform::keeper {
namespace {

// The keeper's descriptors once arranged: the child's three streams, then its own two pipes.
constexpr int kControl = 3;
constexpr int kReport = 4;
constexpr int kFirstUnused = 5;

// Room for every process of a busy machine.
constexpr std::size_t kMaxProcesses = 65536;
constexpr std::size_t kMaxMembers = 8192;
// Long enough for a tree of hundreds of processes; what cannot be ended by then (a process stuck
// in the kernel) is left rather than holding up the program's stop for ever.
constexpr int kEndRounds = 5000;
constexpr long kRoundPauseNs = 2'000'000;

struct Entry {
    pid_t pid;
    pid_t parent;
    char state;
};

struct Table {
    Entry* processes;
    Entry* members;
};

void report(int fd, Report::Kind kind, int value) {
    const Report r{kind, value};
    while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {}
}

[[noreturn]] void fail(int fd, int error) {
    report(fd, Report::failed, error);
    ::_exit(0);
}

// The child's three streams become 0, 1 and 2, the keeper's pipes 3 and 4, and nothing else of
// the program goes to the keeper: a copy of another child's pipe held there would keep that
// child from ever seeing the end of its input. Any of the five may have been 0, 1 or 2 when the
// program itself was started with a standard stream closed, so all of them move out of the way
// first.
bool arrange_descriptors(const Launch& l) {
    const int from[] = {l.child_stdin, l.child_stdout, l.child_stderr, l.control, l.report};
    int moved[5];
    for (int i = 0; i < 5; ++i) {
        moved[i] = ::fcntl(from[i], F_DUPFD, 16);
        if (moved[i] < 0) return false;
    }
    for (int i = 0; i < 5; ++i)
        if (::dup2(moved[i], i) < 0) return false;
    if (::syscall(SYS_close_range, kFirstUnused, ~0U, 0) != 0)
        for (int fd = kFirstUnused; fd < 65536; ++fd) ::close(fd);
    return true;
}

void set_all_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &action, nullptr);
}

void set_signal(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

[[noreturn]] void exec_child(const char* working_dir, char* const* argv, char* const* envp, int exec_error) {
    ::setpgid(0, 0);
    // The keeper's own handlers would write to its wake-up pipe until the exec.
    const int kinds[] = {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP};
    for (int sig : kinds) set_signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (working_dir && ::chdir(working_dir) != 0) {
        const int error = errno;
        [[maybe_unused]] auto n = ::write(exec_error, &error, sizeof error);
        ::_exit(127);
    }
    ::execve(argv[0], argv, envp);
    const int error = errno;
    [[maybe_unused]] auto n = ::write(exec_error, &error, sizeof error);
    ::_exit(127);
}

// Fills `*pid` from a decimal name; false for anything else.
bool parse_pid(const char* text, pid_t* pid) {
    if (*text == '\0') return false;
    long value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9' || value > 100'000'000) return false;
        value = value * 10 + (*text - '0');
    }
    *pid = static_cast<pid_t>(value);
    return true;
}

// The parent and state of a process from /proc/<pid>/stat; false once it is gone.
bool read_stat(pid_t pid, pid_t* parent, char* state) {
    char path[32] = "/proc/";
    char digits[16];
    int d = 0;
    for (pid_t rest = pid; rest > 0 && d < 15; rest /= 10) digits[d++] = static_cast<char>('0' + rest % 10);
    int at = 6;
    while (d > 0) path[at++] = digits[--d];
    for (const char* tail = "/stat"; *tail;) path[at++] = *tail++;
    path[at] = '\0';

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    ssize_t n;
    while ((n = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {}
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The command name may hold anything, parentheses and blanks included: the fields start
    // after its last closing parenthesis.
    const char* p = nullptr;
    for (const char* c = text; *c; ++c)
        if (*c == ')') p = c;
    if (!p || p[1] != ' ' || p[2] == '\0' || p[3] != ' ') return false;
    *state = p[2];
    long value = 0;
    for (p += 4; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    *parent = static_cast<pid_t>(value);
    return true;
}

// Every process of the system with its parent.
std::size_t list_processes(Entry* out) {
    struct Dirent64 {
        ino64_t ino;
        off64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[];
    };
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    std::size_t count = 0;
    alignas(8) char buffer[8192];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const Dirent64*>(buffer + at);
            at += entry->reclen;
            Entry e{};
            if (count < kMaxProcesses && parse_pid(entry->name, &e.pid) && read_stat(e.pid, &e.parent, &e.state))
                out[count++] = e;
        }
    }
    ::close(dir);
    return count;
}

bool contains(const Entry* members, std::size_t count, pid_t pid) {
    for (std::size_t i = 0; i < count; ++i)
        if (members[i].pid == pid) return true;
    return false;
}

// Every descendant of the keeper, however far it moved from the child's group or session.
std::size_t list_tree(const Table& table) {
    const pid_t self = ::getpid();
    const std::size_t count = list_processes(table.processes);
    std::size_t members = 0;
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < count && members < kMaxMembers; ++i) {
            const Entry& e = table.processes[i];
            if (contains(table.members, members, e.pid)) continue;
            if (e.parent == self || contains(table.members, members, e.parent)) {
                table.members[members++] = e;
                grew = true;
            }
        }
    }
    return members;
}

// KILL to a member of the tree, through a pidfd: once it is open the number cannot move to
// another process, and a parent still in the tree (or the keeper, when that parent died
// meanwhile) shows that it names the process that was listed.
bool kill_member(const Entry& member) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, member.pid, 0));
    if (fd < 0) return false;
    pid_t parent = 0;
    char state = 0;
    const bool same = read_stat(member.pid, &parent, &state) && (parent == member.parent || parent == ::getpid());
    const bool sent = same && ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    ::close(fd);
    return sent;
}

void report_end(int code, int status, bool* reported) {
    if (*reported) return;
    *reported = true;
    if (code == CLD_EXITED)
        report(kReport, Report::exited, status);
    else
        report(kReport, Report::signalled, status);
}

// The child's own end, read without reaping it: while it stays unreaped its pid, and with it its
// process group's id, cannot be given to another process.
void note_child_end(pid_t child, bool* reported) {
    if (*reported) return;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
    if (info.si_pid != child) return;
    report_end(info.si_code, info.si_status, reported);
}

// Orphans re-parented to the keeper are reaped as they end; the child itself is kept.
void reap_orphans(const Table& table, pid_t child) {
    const pid_t self = ::getpid();
    const std::size_t count = list_processes(table.processes);
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& e = table.processes[i];
        if (e.parent == self && e.pid != child && e.state == 'Z') ::waitpid(e.pid, nullptr, WNOHANG);
    }
}

void reap_all(pid_t child, bool* reported) {
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
        if (pid != child) continue;
        if (WIFEXITED(status))
            report_end(CLD_EXITED, WEXITSTATUS(status), reported);
        else
            report_end(CLD_KILLED, WIFSIGNALED(status) ? WTERMSIG(status) : 0, reported);
    }
}

// KILL to every process of the tree, again until none is left: a process that forks while it
// is ended leaves an orphan, which comes to the keeper and is found in the next round.
void end_tree(const Table& table, pid_t child, bool* reported) {
    const timespec pause{0, kRoundPauseNs};
    for (int round = 0; round < kEndRounds; ++round) {
        const std::size_t members = list_tree(table);
        std::size_t living = 0, signalled = 0;
        for (std::size_t i = 0; i < members; ++i) {
            const Entry& m = table.members[i];
            if (m.state == 'Z' || m.state == 'X') continue;
            ++living;
            signalled += kill_member(m);
        }
        reap_all(child, reported);
        if (members == 0) break;
        // Only what may not be signalled (a program that changed its user) is left.
        if (living > 0 && signalled == 0) break;
        ::nanosleep(&pause, nullptr);
    }
    reap_all(child, reported);
}

// The write end of the keeper's wake-up pipe: a signal handler has nothing else to reach it by.
int g_wake = -1;

void note_signal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto n = ::write(g_wake, &byte, 1);
    errno = saved;
}

[[noreturn]] void keep(const char* working_dir, char* const* argv, char* const* envp) {
    set_all_signals(SIG_DFL);
    // A report written after the program went away fails instead of ending the keeper.
    set_signal(SIGPIPE, SIG_IGN);
    // The child must not inherit the keeper's own pipes.
    ::fcntl(kControl, F_SETFD, FD_CLOEXEC);
    ::fcntl(kReport, F_SETFD, FD_CLOEXEC);
    ::setsid();  // no signal of the program's terminal reaches the keeper
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    void* memory = ::mmap(nullptr, (kMaxProcesses + kMaxMembers) * sizeof(Entry), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) fail(kReport, errno);
    const Table table{static_cast<Entry*>(memory), static_cast<Entry*>(memory) + kMaxProcesses};

    // A child's end and a request to end the keeper (TERM, INT, HUP: the system going down)
    // arrive as bytes on the wake-up pipe. NOTE: not through a signalfd: a library the program's
    // binary loads may have started a thread before the keeper ran, and a signal blocked here
    // would go to that thread and be lost.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) fail(kReport, errno);
    g_wake = wake[1];
    const int kinds[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP};
    for (int sig : kinds) {
        struct sigaction action {};
        action.sa_handler = note_signal;
        action.sa_flags = SA_RESTART | (sig == SIGCHLD ? SA_NOCLDSTOP : 0);
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }

    int exec_error[2];
    if (::pipe2(exec_error, O_CLOEXEC) != 0) fail(kReport, errno);
    const pid_t child = ::fork();
    if (child == 0) exec_child(working_dir, argv, envp, exec_error[1]);
    const int fork_error = errno;
    ::close(exec_error[1]);
    // The child's streams are the child's alone now: an end of output must not wait for the keeper.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (child < 0) fail(kReport, fork_error);

    int error = 0;
    ssize_t n;
    while ((n = ::read(exec_error[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    ::close(exec_error[0]);
    if (n == sizeof error) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
        fail(kReport, error);
    }
    report(kReport, Report::started, child);

    bool reported = false;
    for (bool end = false; !end;) {
        note_child_end(child, &reported);
        reap_orphans(table, child);
        pollfd fds[2] = {{kControl, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) end = true;  // a byte, or the program closed its end or is gone
        unsigned char got[64];
        for (ssize_t n; (n = ::read(wake[0], got, sizeof got)) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                if (got[i] != SIGCHLD) end = true;
    }
    end_tree(table, child, &reported);
    ::_exit(0);
}

}  // namespace

void start(const Launch& l) {
    set_all_signals(SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!arrange_descriptors(l)) fail(l.report, errno);
    const pid_t keeper = ::fork();
    if (keeper < 0) fail(kReport, errno);
    if (keeper > 0) ::_exit(0);
    ::execve("/proc/self/exe", l.keeper_argv, l.envp);
    fail(kReport, errno);
}

// The keeper's start: the program's binary with the keeper's flag runs the keeper before
// anything of the program runs, and never returns to it.
[[gnu::constructor(101)]] static void keeper_entry(int argc, char** argv, char**) {
    if (argc < 5 || std::strcmp(argv[1], kKeeperFlag) != 0) return;
    const long entries = std::strtol(argv[3], nullptr, 10);
    if (entries < 0 || entries > argc - 5) ::_exit(127);
    // A fresh single-threaded process: it may allocate until it forks the child.
    std::vector<char*> environment(argv + 4, argv + 4 + entries);
    environment.push_back(nullptr);
    keep(argv[2][0] != '\0' ? argv[2] : nullptr, argv + 4 + entries, environment.data());
}

}  // namespace korimel::platform::keeper

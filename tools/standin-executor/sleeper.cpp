// The processes the stand-in's roles leave behind: a sleeper that holds the output streams, in
// the starter's group or gone from it as a daemon goes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "standin.hpp"

namespace standin_executor {

pid_t start_sleeper(const Sleeper& how) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
    const bool double_fork = how.leave == "double_fork";
    const bool own_session = double_fork || how.leave == "setsid";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (own_session) ::setsid();
        // A launcher that daemonises: its child is left an orphan at once.
        if (double_fork && ::fork() != 0) std::_Exit(0);
        if (how.ignore_term) ::signal(SIGTERM, SIG_IGN);
        if (!how.holds_stdout) ::dup2(::open("/dev/null", O_WRONLY), 1);
        const pid_t self = ::getpid();
        [[maybe_unused]] auto n = ::write(ready[1], &self, sizeof self);
        ::close(ready[1]);
        ::sleep(static_cast<unsigned>(how.seconds));
        std::_Exit(0);
    }
    ::close(ready[1]);
    pid_t sleeper = -1;
    if (pid > 0 && ::read(ready[0], &sleeper, sizeof sleeper) != static_cast<ssize_t>(sizeof sleeper)) sleeper = -1;
    ::close(ready[0]);
    if (pid > 0 && double_fork) ::waitpid(pid, nullptr, 0);
    return sleeper;
}

}  // namespace standin_executor

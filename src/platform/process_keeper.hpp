// The keeper of one child process: a small process of ours that starts the child and stays its
// ancestor until the child and everything it started are gone. It is the child subreaper of
// that tree alone, so a descendant that leaves the child's group or session (setsid, a launcher
// that daemonises) is re-parented to the keeper and stays reachable, while orphans of the
// program's other children (web processes, launched applications) never are.
//
// The keeper is the program's own binary started again (/proc/self/exe) with a flag that a
// constructor of this library looks for before main: a fresh process, not a fork that would keep
// a copy-on-write image of the whole program alive for as long as the child runs.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace korimel::platform::keeper {

// What the keeper writes to the report pipe: "started" (the child's pid) or "failed" (an errno)
// first, then "exited" or "signalled" once the child itself ended. The pipe's end of file says
// the keeper is gone, and every process of the tree with it.
struct Report {
    enum Kind : std::int32_t { started = 1, failed = 2, exited = 3, signalled = 4 };
    std::int32_t kind;
    std::int32_t value;
};

// The first argument of the keeper's command line; the rest is the child's working folder
// (empty: the keeper's), the number of the child's environment entries and the entries, then
// the child's program and arguments. The keeper itself runs in the program's own environment, as
// the program's binary needs it (a library path, say), which the child's may lack.
inline constexpr const char* kKeeperFlag = "--korimel-process-keeper";

// Everything the starter needs, made before the fork: after it nothing may allocate.
struct Launch {
    char* const* keeper_argv;  // as kKeeperFlag describes it
    char* const* envp;         // the keeper's environment
    int child_stdin, child_stdout, child_stderr;
    int control;  // read end: its end of file (or a byte) ends the tree
    int report;   // write end
};

// In the fork's child: forks the keeper, which execs the program's binary as the keeper (the
// program never has to reap it: it is left an orphan), and exits.
[[noreturn]] void start(const Launch& launch);

}  // namespace korimel::platform::keeper

// The keeper of one child process: a small process of ours, forked from the program, that starts
// the child and stays its ancestor until the child and everything it started are gone. It is the
// child subreaper of that tree alone, so a descendant that leaves the child's group or session
// (setsid, a launcher that daemonises) is re-parented to the keeper and stays reachable, while
// orphans of the program's other children (web processes, launched applications) never are.
//
// The keeper runs in a fork of a threaded program: everything it does after the fork is a
// system call on memory prepared before it. Nothing here allocates.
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

// Everything the keeper needs, made before the fork.
struct Launch {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* working_dir;  // null: the program's own
    int child_stdin, child_stdout, child_stderr;
    int control;  // read end: its end of file (or a byte) ends the tree
    int report;   // write end
};

// In the fork's child: forks the keeper (which the program never has to reap) and exits.
[[noreturn]] void start(const Launch& launch);

}  // namespace korimel::platform::keeper

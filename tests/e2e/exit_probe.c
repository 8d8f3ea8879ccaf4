// Preloaded (LD_PRELOAD) into the program and every process it starts: appends
// "start <pid> <program>" to the file named by KORIMEL_EXIT_PROBE when a process starts, and
// "exit <pid> <program>" when it begins to run its exit handlers. A process that is killed
// writes no "exit" line.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void record(const char* event) {
    const char* file = getenv("KORIMEL_EXIT_PROBE");
    if (!file) return;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    const char* name = strrchr(exe, '/') ? strrchr(exe, '/') + 1 : exe;
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    dprintf(fd, "%s %d %s\n", event, (int)getpid(), name);
    close(fd);
}

// A return from main reaches exit() inside the C library, past this wrapper: the exit handler
// registered at load covers it.
static void on_exit_handlers(void) { record("exit"); }

__attribute__((constructor)) static void on_load(void) {
    record("start");
    atexit(on_exit_handlers);
}

// Called through the library's symbol, exit() is seen before any other exit handler runs, so
// a process that crashes in one of them is still counted.
void exit(int status) {
    record("exit");
    void (*real_exit)(int) = (void (*)(int))dlsym(RTLD_NEXT, "exit");
    real_exit(status);
    __builtin_unreachable();
}

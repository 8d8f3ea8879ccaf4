// Running work on the main (GLib) thread: posted and forgotten, or waited for.
#pragma once

#include <functional>
#include <memory>

namespace korimel::platform {

// The main thread as the program's event loop runs it on the default main context. Work posted
// from other threads waits in a queue the loop drains; once the loop has ended it is dropped,
// never run on the posting thread (a context nobody owns would otherwise let GLib run it
// right there, on a worker).
class MainThread {
public:
    MainThread();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // The one whose loop the program runs (process-wide, as the default main context is).
    static MainThread& program();

    // Runs `fn` on the main thread: inline when the caller owns the default context, else
    // queued for the loop. Thread-safe. Dropped (destroyed unrun, on the caller) after end().
    void post(std::function<void()> fn);

    // Runs `fn` on the main thread and returns once it has run: true, or false when it was
    // dropped because the loop has ended. Inline when the caller owns the default context:
    // posting it and waiting would wait for ourselves forever.
    bool run_and_wait(const std::function<void()>& fn);

    // The loop has ended: work still queued is destroyed here, unrun, and later posts are
    // dropped. Called on the main thread.
    void end();

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

// MainThread::program().run_and_wait(fn).
bool run_on_main_and_wait(const std::function<void()>& fn);

}  // namespace korimel::platform

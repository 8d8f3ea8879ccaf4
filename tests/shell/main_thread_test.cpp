#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/main_thread.hpp"

using korimel::platform::MainThread;

namespace {

// Plays the program's main thread: owns the default context and runs a loop on it until quit.
class MainLoop {
public:
    MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) { g_main_context_acquire(g_main_context_default()); }
    ~MainLoop() {
        g_main_context_release(g_main_context_default());
        g_main_loop_unref(loop_);
    }
    void run() { g_main_loop_run(loop_); }
    void quit() { g_main_loop_quit(loop_); }

private:
    GMainLoop* loop_;
};

// Notes whether the work it travels with was destroyed, and on which thread.
struct Witness {
    std::promise<std::thread::id> destroyed_on;
    ~Witness() { destroyed_on.set_value(std::this_thread::get_id()); }
};

}  // namespace

TEST(MainThreadPosts, WorkFromAWorkerRunsOnTheLoopsThread) {
    MainThread main_thread;
    MainLoop loop;
    std::thread::id ran_on, inline_ran_on;
    std::thread worker([&] {
        main_thread.post([&] {
            ran_on = std::this_thread::get_id();
            // The loop's own thread runs its posts inline.
            main_thread.post([&] { inline_ran_on = std::this_thread::get_id(); });
            loop.quit();
        });
    });
    loop.run();
    worker.join();
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(inline_ran_on, std::this_thread::get_id());
}

TEST(MainThreadPosts, AfterTheLoopEndedWorkIsDroppedNotRunOnTheWorker) {
    MainThread main_thread;
    std::atomic<int> runs = 0;

    // Queued while the loop still ran, never drained: end() lets it go on the main thread.
    auto queued = std::make_shared<Witness>();
    auto queued_gone = queued->destroyed_on.get_future();
    std::thread([&, w = std::move(queued)]() mutable { main_thread.post([&, w = std::move(w)] { ++runs; }); }).join();
    EXPECT_EQ(queued_gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    main_thread.end();
    EXPECT_EQ(queued_gone.get(), std::this_thread::get_id());

    // Nobody owns the default context now: GLib would let a worker run it inline.
    auto late = std::make_shared<Witness>();
    auto late_gone = late->destroyed_on.get_future();
    bool waited_ran = true;
    std::thread::id worker_id;
    std::thread([&, w = std::move(late)]() mutable {
        worker_id = std::this_thread::get_id();
        main_thread.post([&, w = std::move(w)] { ++runs; });
        waited_ran = main_thread.run_and_wait([&] { ++runs; });
    }).join();
    EXPECT_EQ(late_gone.get(), worker_id);
    EXPECT_FALSE(waited_ran);
    EXPECT_EQ(runs, 0);
}

TEST(MainThreadPosts, AWaiterIsReleasedWhenItsWorkIsDropped) {
    MainThread main_thread;
    bool ran = true;
    // Whether the end comes before the worker's post or while it waits, the wait ends unrun.
    std::thread worker([&] { ran = main_thread.run_and_wait([] {}); });
    main_thread.end();
    worker.join();
    EXPECT_FALSE(ran);
}

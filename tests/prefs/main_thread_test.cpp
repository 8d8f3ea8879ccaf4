#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/main_thread.hpp"
#include "support/hang_limit.hpp"

using korimel::platform::run_on_main_and_wait;

// Registering the shortcut "on the main thread, waiting for the outcome" used to deadlock when
// the caller was the main thread itself. The watchdog turns a hang into a failure.
TEST(MainThread, TheOwnerOfTheLoopRunsTheWorkInline) {
    std::promise<bool> result;
    auto outcome = result.get_future();
    std::thread owner([&] {
        g_main_context_acquire(g_main_context_default());  // this thread now plays the main thread
        bool ran = false;
        run_on_main_and_wait([&] { ran = true; });
        g_main_context_release(g_main_context_default());
        result.set_value(ran);
    });
    if (!korimel::testing::arrives(outcome)) {
        owner.detach();
        FAIL() << "deadlocked";
    }
    EXPECT_TRUE(outcome.get());
    owner.join();
}

TEST(MainThread, OtherThreadsWaitForTheLoop) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_context_acquire(g_main_context_default());  // owned before the worker asks
    std::thread::id ran_on;
    std::thread worker([&] {
        run_on_main_and_wait([&] { ran_on = std::this_thread::get_id(); });
        g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    worker.join();
    g_main_context_release(g_main_context_default());
    g_main_loop_unref(loop);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

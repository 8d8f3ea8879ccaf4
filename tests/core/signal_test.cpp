#include <gtest/gtest.h>

#include <chrono>

#include "core/async_support.hpp"
#include "runtime/runtime.hpp"
#include "runtime/signal.hpp"

using namespace korimel::runtime;
using namespace std::chrono_literals;
using korimel::testing::run;

TEST(OnceSignal, WaitForTellsASetFromATimeout) {
    enum class Set { before_the_wait, while_waiting, never };
    struct Case {
        Set set;
        std::chrono::milliseconds timeout;
        bool expected;
    };
    // A set signal ends the wait at once: the long timeouts would fail the test if it waited them out.
    const Case cases[] = {
        {Set::before_the_wait, 30s, true},
        {Set::while_waiting, 30s, true},
        {Set::never, 20ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.set));
        Runtime rt(1, 1);  // one thread: a set posted after the spawn runs once the wait is parked
        OnceSignal signal(rt.executor());
        if (c.set == Set::before_the_wait) signal.set();
        const auto start = std::chrono::steady_clock::now();
        auto waited = asio::co_spawn(rt.executor(), signal.wait_for(c.timeout), asio::use_future);
        if (c.set == Set::while_waiting) asio::post(rt.executor(), [&] { signal.set(); });
        EXPECT_EQ(waited.get(), c.expected);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (c.expected)
            EXPECT_LT(elapsed, 10s);
        else
            EXPECT_GE(elapsed, c.timeout);
        EXPECT_EQ(signal.is_set(), c.expected);
    }
}

TEST(OnceSignal, EveryWaiterWakesAndLaterWaitsReturnAtOnce) {
    Runtime rt(2, 1);
    OnceSignal signal(rt.executor());
    auto first = asio::co_spawn(rt.executor(), signal.wait(), asio::use_future);
    auto second = asio::co_spawn(rt.executor(), signal.wait(), asio::use_future);
    signal.set();
    signal.set();  // a second set changes nothing
    first.get();
    second.get();
    run(rt, signal.wait());
    EXPECT_TRUE(run(rt, signal.wait_for(30s)));
}

/*
 * Tests AsyncMutex on a one-thread Runtime: turns that queue while the lock is held get it in the
 * order they were spawned, and a Guard unlocks the mutex exactly once however it is moved or
 * released.
 */
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "core/async_support.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"

using namespace korimel::runtime;
using korimel::testing::run;

namespace {

// The guard lives until the coroutine returns, so each turn appends its id and unlocks only after
// that.
asio::awaitable<void> take_turn(AsyncMutex& mutex, std::vector<int>& order, int id) {
    auto guard = co_await mutex.lock();
    order.push_back(id);  // guarded by the lock itself
}

}  // namespace

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAsked) {
    Runtime rt(1, 1);  // one thread: the waiters queue in the order they are spawned
    AsyncMutex mutex;
    auto held = run(rt, mutex.lock());
    EXPECT_TRUE(mutex.locked());

    std::vector<int> order;
    std::vector<std::future<void>> turns;
    for (int id = 0; id < 5; ++id)
        turns.push_back(asio::co_spawn(rt.executor(), take_turn(mutex, order, id), asio::use_future));
    // The release is posted after the five spawns, so on the single runtime thread it runs after
    // every turn has queued behind the held lock.
    asio::post(rt.executor(), [&] { held.release(); });
    for (auto& turn : turns) turn.get();

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(mutex.locked());
}

TEST(AsyncMutex, AGuardMovedOrReleasedTwiceUnlocksOnce) {
    Runtime rt(1, 1);
    AsyncMutex mutex;
    {
        auto first = run(rt, mutex.lock());
        AsyncMutex::Guard moved = std::move(first);
        first.release();  // empty: must not unlock
        EXPECT_TRUE(mutex.locked());
        moved.release();
        EXPECT_FALSE(mutex.locked());
        // A second release of an already-released guard must be harmless; the lock taken
        // afterwards shows the mutex is still usable.
        moved.release();
    }
    auto again = run(rt, mutex.lock());
    EXPECT_TRUE(mutex.locked());
}

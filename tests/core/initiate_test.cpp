/*
 * Tests the coroutine helpers of the runtime. await_initiation must release the initiation's
 * captured state exactly once, which is checked through a shared_ptr's use count during and after
 * the await. run_blocking must run its function on the blocking pool and resume the awaiting
 * coroutine on its own thread, handing back a value, nothing, or the thrown exception.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "core/async_support.hpp"
#include "runtime/initiate.hpp"
#include "runtime/runtime.hpp"

using namespace korimel::runtime;
using korimel::testing::run;

namespace {

// g++ 12 once destroyed an initiation twice, so a state it captured lost a reference it never
// gave: the count after the await shows it.
asio::awaitable<long> use_count_after_awaiting(std::shared_ptr<int> state) {
    // The initiation posts its completion handler to the coroutine's own executor, so the await
    // finishes on the next turn of that executor.
    auto ex = co_await asio::this_coro::executor;
    auto initiation = [state, ex](auto handler) { asio::post(ex, std::move(handler)); };
    co_await await_initiation<void()>(initiation);
    co_return state.use_count();
}

}  // namespace

// After the coroutine ends, every copy it or the initiation held has been released, leaving only
// the test's own reference.
TEST(AwaitInitiation, ReleasesWhatTheInitiationCapturedExactlyOnce) {
    Runtime rt(1, 1);
    auto state = std::make_shared<int>(0);
    EXPECT_EQ(run(rt, use_count_after_awaiting(state)), 3);  // here, the coroutine's copy, the named initiation
    EXPECT_EQ(state.use_count(), 1);
}

// The three awaits cover a value result, a void result and a thrown exception; after each one the
// coroutine must be back on the thread it started on.
TEST(RunBlocking, GivesTheResultOrTheExceptionBackOnTheCallersThread) {
    Runtime rt(1, 1);
    auto caller = [&]() -> asio::awaitable<void> {
        const auto own_thread = std::this_thread::get_id();
        auto pool_thread = co_await run_blocking(rt.blocking_pool(), [] { return std::this_thread::get_id(); });
        EXPECT_NE(pool_thread, own_thread);
        EXPECT_EQ(std::this_thread::get_id(), own_thread);

        int ran = 0;
        co_await run_blocking(rt.blocking_pool(), [&ran] { ++ran; });
        EXPECT_EQ(ran, 1);

        std::string message;
        try {
            co_await run_blocking(rt.blocking_pool(), []() -> int { throw std::runtime_error("disk gone"); });
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "disk gone");
        EXPECT_EQ(std::this_thread::get_id(), own_thread);
    };
    // use_future lets get() block the test until the coroutine ends, and rethrows anything that
    // escaped it.
    asio::co_spawn(rt.executor(), caller, asio::use_future).get();
}

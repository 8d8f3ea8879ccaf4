/*
 * Exercises the one-value channel that oneshot<T>() splits into a sender and a receiver bound to
 * an executor. Each test runs the receiving side as a coroutine on a Runtime and drives the sender
 * from test code or another thread. It then checks what the wait yields: the value, an empty
 * optional when the sender is dropped, or operation_aborted when the wait is cancelled. Send
 * answers whether the value was taken, so a second send, or a send to a destroyed receiver,
 * returns false.
 */
#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <thread>

#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

using namespace korimel::runtime;

namespace {

// Takes the receiver by value so the spawned coroutine owns it for the whole wait; co_spawn with
// use_future turns the result into a std::future the test can block on.
asio::awaitable<std::optional<int>> receive_one(OneShotReceiver<int> rx) { co_return co_await rx.receive(); }

}  // namespace

TEST(OneShot, DeliversOneValueAcrossThreadsAndRefusesASecond) {
    Runtime rt(2, 1);
    auto [tx, rx] = oneshot<int>(rt.executor());
    auto got = asio::co_spawn(rt.executor(), receive_one(std::move(rx)), asio::use_future);
    std::thread sender([&tx] { EXPECT_TRUE(tx.send(7)); });
    sender.join();
    // The sender thread is joined first, so this second send always comes after the accepted 7 and
    // must be refused.
    EXPECT_FALSE(tx.send(8));
    EXPECT_EQ(got.get(), 7);
}

TEST(OneShot, ASenderDroppedWithoutSendingEndsTheWaitEmpty) {
    Runtime rt(2, 1);
    auto [tx, rx] = oneshot<int>(rt.executor());
    auto got = asio::co_spawn(rt.executor(), receive_one(std::move(rx)), asio::use_future);
    { auto gone = std::move(tx); }
    // Moving tx into the block-local destroys the sender at the closing brace, and that must wake
    // the pending receive with nullopt instead of leaving get() blocked.
    EXPECT_EQ(got.get(), std::nullopt);
}

TEST(OneShot, SendingToAReceiverThatIsGoneFailsAndTryReceiveDoesNotWait) {
    Runtime rt(1, 1);
    auto [tx, rx] = oneshot<std::string>(rt.executor());
    EXPECT_EQ(rx.try_receive(), std::nullopt);
    EXPECT_TRUE(tx.send("stop"));
    EXPECT_EQ(rx.try_receive(), "stop");

    auto [tx2, rx2] = oneshot<int>(rt.executor());
    { auto gone = std::move(rx2); }
    EXPECT_FALSE(tx2.send(1));
}

TEST(OneShot, ACancelledWaitThrowsOperationAborted) {
    Runtime rt(2, 1);
    auto [tx, rx] = oneshot<int>(rt.executor());
    asio::cancellation_signal cancel;
    std::promise<bool> aborted;
    auto strand = asio::make_strand(rt.executor());
    asio::co_spawn(
        strand,
        [rx = std::move(rx), &aborted]() mutable -> asio::awaitable<void> {
            try {
                co_await rx.receive();
                aborted.set_value(false);
            } catch (const asio::system_error& e) {
                aborted.set_value(e.code() == asio::error::operation_aborted);
            }
        },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    // The pause lets the coroutine reach its parked receive before the terminal cancel is emitted
    // on the same strand that runs it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    asio::post(strand, [&] { cancel.emit(asio::cancellation_type::terminal); });
    EXPECT_TRUE(aborted.get_future().get());
}

// A loop that waits for a line or a cancel cancels the cancel's wait each time a line wins; a
// value sent before the next wait starts must still reach it.
TEST(OneShot, AValueSentBetweenACancelledWaitAndTheNextIsKept) {
    using namespace asio::experimental::awaitable_operators;
    Runtime rt(2, 1);
    auto [tx, rx] = oneshot<int>(rt.executor());
    auto strand = asio::make_strand(rt.executor());
    auto lost = asio::co_spawn(
        strand,
        [&rx]() -> asio::awaitable<bool> {
            asio::steady_timer line(co_await asio::this_coro::executor, std::chrono::milliseconds(0));
            // The zero-delay timer finishes first, so the || operator cancels the pending receive;
            // index 1 of the resulting variant means the timer won, and as_tuple keeps the timer's
            // outcome from throwing.
            auto first = co_await (rx.receive() || line.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
            co_return first.index() == 1;
        },
        asio::use_future);
    ASSERT_TRUE(lost.get());
    // After that cancelled wait the channel is still open: the send is accepted and the value
    // stays until try_receive takes it.
    EXPECT_TRUE(tx.send(5));
    EXPECT_EQ(rx.try_receive(), 5);

    auto [tx2, rx2] = oneshot<int>(rt.executor());
    EXPECT_TRUE(tx2.send(6));
    EXPECT_EQ(asio::co_spawn(strand, receive_one(std::move(rx2)), asio::use_future).get(), 6);
}

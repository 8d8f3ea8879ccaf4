#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <future>
#include <thread>

#include "core/async_support.hpp"
#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"

using namespace korimel::runtime;
using korimel::testing::run;

namespace {

asio::awaitable<std::vector<int>> collect(WatchReceiver<int> rx) {
    std::vector<int> seen;
    while (co_await rx.changed()) seen.push_back(rx.borrow());
    co_return seen;
}

}  // namespace

TEST(Watch, ReceiversSeeTheLatestValueAndTheEndOfTheSender) {
    Runtime rt(2, 1);
    auto [tx, rx] = watch<int>(0);
    EXPECT_EQ(rx.borrow(), 0);
    WatchReceiver<int> second = rx;
    auto first_seen = asio::co_spawn(rt.executor(), collect(std::move(rx)), asio::use_future);
    auto second_seen = asio::co_spawn(rt.executor(), collect(std::move(second)), asio::use_future);
    for (int i = 1; i <= 50; ++i) tx.send(i);
    EXPECT_EQ(tx.borrow(), 50);
    { auto gone = std::move(tx); }
    for (auto* seen : {&first_seen, &second_seen}) {
        auto values = seen->get();
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), 50);  // changes coalesce, the last one is never lost
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

TEST(Watch, AChangeBeforeTheWaitIsNotMissed) {
    Runtime rt(1, 1);
    auto [tx, rx] = watch<std::string>("signed-out");
    tx.send("token-1");
    auto changed = [](WatchReceiver<std::string> r) -> asio::awaitable<std::string> {
        co_await r.changed();
        co_return r.borrow();
    };
    EXPECT_EQ(run(rt, changed(rx)), "token-1");
}

TEST(Watch, ACancelledWaitThrowsOperationAbortedAndLeavesTheWatchUsable) {
    Runtime rt(1, 1);  // one thread: the cancel posted below runs once the wait is parked
    auto [tx, rx] = watch<int>(0);
    asio::cancellation_signal cancel;
    std::promise<bool> aborted;
    asio::co_spawn(
        rt.executor(),
        [rx = rx, &aborted]() mutable -> asio::awaitable<void> {
            try {
                co_await rx.changed();
                aborted.set_value(false);
            } catch (const asio::system_error& e) {
                aborted.set_value(e.code() == asio::error::operation_aborted);
            }
        },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    asio::post(rt.executor(), [&] { cancel.emit(asio::cancellation_type::terminal); });
    EXPECT_TRUE(aborted.get_future().get());

    // The abandoned wait is gone: a change reaches the next waiter and nobody else.
    auto next = asio::co_spawn(rt.executor(), rx.next(), asio::use_future);
    tx.send(5);
    EXPECT_EQ(next.get(), 5);
}

TEST(Watch, ChangeCallbacksRunOnTheSendingThreadWhileTheirHandleIsKept) {
    auto [tx, rx] = watch<int>(0);
    tx.send(1);  // before the callback: not heard
    std::vector<std::pair<int, std::thread::id>> heard;
    auto handle = tx.on_change([&, &tx = tx] { heard.emplace_back(tx.borrow(), std::this_thread::get_id()); });
    std::thread sender([&tx = tx] {
        tx.send(2);
        tx.send(3);
    });
    const auto sending_thread = sender.get_id();
    sender.join();
    handle.reset();
    tx.send(4);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::pair(2, sending_thread));
    EXPECT_EQ(heard[1], std::pair(3, sending_thread));
}

TEST(Watch, NextGivesTheValueMarkedSeenAndNothingOnceTheSenderIsGone) {
    Runtime rt(1, 1);
    auto [tx, rx] = watch<std::string>("a");
    tx.send("b");
    EXPECT_EQ(run(rt, rx.next()), "b");
    { auto gone = std::move(tx); }
    EXPECT_EQ(run(rt, rx.next()), std::nullopt);
    EXPECT_FALSE(run(rt, rx.changed()));
}

#include "runtime/signal.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace korimel::runtime {

using asio::experimental::as_tuple;

// The channel never carries a message: it is closed when the flag is set, which ends every wait.
// NOTE: asio 1.22 cannot instantiate a channel of void(error_code) alone (its traits are
// ambiguous), so the signature carries a flag that nobody reads.
struct OnceSignal::Channel {
    explicit Channel(asio::any_io_executor ex) : channel(std::move(ex), 1) {}
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel;
};

OnceSignal::OnceSignal(asio::any_io_executor ex) : channel_(std::make_unique<Channel>(std::move(ex))) {}

OnceSignal::~OnceSignal() = default;

void OnceSignal::set() {
    if (!set_.exchange(true, std::memory_order_acq_rel)) channel_->channel.close();
}

asio::awaitable<void> OnceSignal::wait() {
    if (is_set()) co_return;
    co_await channel_->channel.async_receive(as_tuple(asio::use_awaitable));
}

asio::awaitable<bool> OnceSignal::wait_for(std::chrono::milliseconds timeout) {
    using namespace asio::experimental::awaitable_operators;
    if (is_set()) co_return true;
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    co_await (channel_->channel.async_receive(as_tuple(asio::use_awaitable)) ||
              timer.async_wait(as_tuple(asio::use_awaitable)));
    co_return is_set();
}

}  // namespace korimel::runtime

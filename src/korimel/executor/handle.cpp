#include "korimel/executor/handle.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace korimel {

using asio::experimental::as_tuple;

asio::awaitable<void> OnceSignal::wait() {
    if (is_set()) co_return;
    // The channel never carries a message: it is closed when the flag is set.
    co_await channel_.async_receive(as_tuple(asio::use_awaitable));
}

asio::awaitable<bool> OnceSignal::wait_for(std::chrono::milliseconds timeout) {
    using namespace asio::experimental::awaitable_operators;
    if (is_set()) co_return true;
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    co_await (channel_.async_receive(as_tuple(asio::use_awaitable)) || timer.async_wait(as_tuple(asio::use_awaitable)));
    co_return is_set();
}

}  // namespace korimel

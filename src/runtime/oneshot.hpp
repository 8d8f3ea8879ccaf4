// A one-shot channel between threads and coroutines: one value, sent at most once from any
// thread; a sender dropped without sending ends the wait empty. A receiving coroutine's own
// cancellation slot applies: cancel it and the wait ends with operation_aborted.
//
//   auto [cancel, cancelled] = runtime::oneshot<bool>(ex);
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel_error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/system_error.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace korimel::runtime {

template <class T>
struct OneShotState {
    explicit OneShotState(asio::any_io_executor ex) : channel(std::move(ex), 1) {}
    asio::experimental::concurrent_channel<void(asio::error_code, std::optional<T>)> channel;
    std::atomic<bool> sent{false};
};

template <class T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneShotSender() { drop(); }

    // False when a value was sent already or the receiver is gone.
    bool send(T value) {
        if (!state_ || state_->sent.exchange(true)) return false;
        return state_->channel.try_send(asio::error_code{}, std::optional<T>(std::move(value)));
    }

private:
    void drop() {
        if (state_ && !state_->sent.exchange(true)) state_->channel.close();
        state_.reset();
    }
    std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    ~OneShotReceiver() {
        if (state_) state_->channel.close();
    }

    // The value; nullopt when the sender was dropped without sending.
    asio::awaitable<std::optional<T>> receive() {
        auto [ec, value] = co_await state_->channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec == asio::experimental::error::channel_cancelled)
            throw asio::system_error(asio::error::operation_aborted);
        if (ec) co_return std::nullopt;
        co_return std::move(value);
    }

    // The value when it has arrived, without waiting.
    std::optional<T> try_receive() {
        std::optional<T> out;
        state_->channel.try_receive([&](asio::error_code ec, std::optional<T> value) {
            if (!ec) out = std::move(value);
        });
        return out;
    }

private:
    std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot(asio::any_io_executor ex) {
    auto state = std::make_shared<OneShotState<T>>(std::move(ex));
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace korimel::runtime

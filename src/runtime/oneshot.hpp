// A one-shot channel between threads and coroutines: one value, sent at most once from any
// thread; a sender dropped without sending ends the wait empty. A receiving coroutine's own
// cancellation slot applies: cancel it and the wait ends with operation_aborted, and the value
// sent later still reaches the next wait.
//
//   auto [cancel, cancelled] = runtime::oneshot<bool>(ex);
//
// NOTE: the value is kept beside the channel, which only wakes the receiver by being closed.
// asio 1.22's channels forget their buffer after a waiting receive is cancelled (a later
// try_send then fails as if the channel were full), so a value sent between two waits of a
// `||` loop would be lost.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/system_error.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/signal.hpp"

namespace korimel::runtime {

template <class T>
struct OneShotState {
    explicit OneShotState(asio::any_io_executor ex) : done(std::move(ex)) {}
    std::mutex mutex;
    std::optional<T> value;
    bool sent = false;
    bool receiver_gone = false;
    OnceSignal done;  // set once the value is in place or will never come

    std::optional<T> take() {
        std::lock_guard lock(mutex);
        return std::exchange(value, std::nullopt);
    }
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
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->sent || state_->receiver_gone) return false;
            state_->sent = true;
            state_->value = std::move(value);
        }
        state_->done.set();
        return true;
    }

private:
    // Wakes the receiver: with the value when one was sent, empty otherwise (setting is idempotent).
    void drop() {
        if (state_) state_->done.set();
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
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        state_->value.reset();
    }

    // The value; nullopt when the sender was dropped without sending.
    asio::awaitable<std::optional<T>> receive() {
        co_await state_->done.wait();
        // A wait cancelled through the coroutine's slot returns with the signal unset.
        if (!state_->done.is_set()) throw asio::system_error(asio::error::operation_aborted);
        co_return state_->take();
    }

    // The value when it has arrived, without waiting.
    std::optional<T> try_receive() { return state_->take(); }

private:
    std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot(asio::any_io_executor ex) {
    auto state = std::make_shared<OneShotState<T>>(std::move(ex));
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace korimel::runtime

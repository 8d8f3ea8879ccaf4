// A watch: the latest value, shared between threads and coroutines. Any thread may send; a
// receiver wakes on every change made after it subscribed (changes that come quickly coalesce,
// the last one is never lost) and then reads the value as it is. A receiving coroutine's own
// cancellation slot applies: cancel it and the wait ends with operation_aborted.
//
//   auto [token, tokens] = runtime::watch<std::string>("");
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace korimel::runtime {

namespace detail {

// What a watch shares whatever its value type: the version, the end, the waiting coroutines and
// the change callbacks. `mutex` also guards the value that the typed state keeps beside them.
class WatchCore : public std::enable_shared_from_this<WatchCore> {
public:
    mutable std::mutex mutex;
    std::uint64_t version = 0;
    bool closed = false;

    // Runs `change` under the lock as a new version, then wakes every waiter and calls every
    // change callback, outside the lock, on this thread.
    void publish(const std::function<void()>& change);
    // Marks the end: waiters wake and find nothing newer; callbacks are not called.
    void close();
    // Completes once the version is no longer `seen` or the watch has ended.
    asio::awaitable<void> wait_past(std::uint64_t seen);
    std::shared_ptr<void> on_change(std::function<void()> callback);

private:
    std::uint64_t next_waiter_ = 0;
    std::map<std::uint64_t, std::function<void(std::error_code)>> waiters_;
    std::uint64_t next_callback_ = 0;
    std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> callbacks_;
};

template <class T>
struct WatchState : WatchCore {
    explicit WatchState(T initial) : value(std::move(initial)) {}
    T value;
};

}  // namespace detail

template <class T>
class WatchReceiver {
public:
    // A receiver that has seen the value as it is now.
    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
    }
    // A copy is a receiver of its own that has seen what this one has.
    WatchReceiver(const WatchReceiver&) = default;
    WatchReceiver(WatchReceiver&&) noexcept = default;
    WatchReceiver& operator=(const WatchReceiver&) = default;
    WatchReceiver& operator=(WatchReceiver&&) noexcept = default;

    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // Waits for a value newer than the last one seen through this receiver and marks it seen.
    // False once the sender is gone and nothing newer is left.
    asio::awaitable<bool> changed() {
        for (;;) {
            {
                std::lock_guard lock(state_->mutex);
                if (auto newer = take_locked()) co_return *newer;
            }
            co_await state_->wait_past(seen_);
        }
    }

    // As changed(), and gives the value that was marked seen (read under the same lock, so a
    // later change is still to come); nullopt once the sender is gone.
    asio::awaitable<std::optional<T>> next() {
        for (;;) {
            {
                std::lock_guard lock(state_->mutex);
                if (auto newer = take_locked()) co_return *newer ? std::optional<T>(state_->value) : std::nullopt;
            }
            co_await state_->wait_past(seen_);
        }
    }

private:
    // Under the lock: true when there is a newer value (now seen), false when there will be none.
    std::optional<bool> take_locked() {
        if (state_->version != seen_) {
            seen_ = state_->version;
            return true;
        }
        if (state_->closed) return false;
        return std::nullopt;
    }

    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;
};

// The sending side; letting it go ends the watch for its receivers.
template <class T>
class WatchSender {
public:
    explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~WatchSender() { close(); }

    void send(T value) {
        state_->publish([&] { state_->value = std::move(value); });
    }
    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }
    // A receiver that sees the changes made from now on.
    WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }
    // Calls `callback` on the sending thread after every later change, for as long as the
    // returned handle is kept. A call already under way may still finish after the handle is gone.
    std::shared_ptr<void> on_change(std::function<void()> callback) const {
        return state_->on_change(std::move(callback));
    }

private:
    void close() {
        if (state_) std::exchange(state_, nullptr)->close();
    }
    std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
    WatchSender<T> sender(std::move(initial));
    auto receiver = sender.subscribe();
    return {std::move(sender), std::move(receiver)};
}

}  // namespace korimel::runtime

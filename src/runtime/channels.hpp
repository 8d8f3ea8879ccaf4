// One-shot and watch channels between threads and coroutines. Both are thread-safe: any thread
// may send, and receivers await on the runtime (a receiving coroutine's own cancellation slot
// applies: cancel it and the wait ends with operation_aborted).
//
//   auto [cancel, cancelled] = runtime::oneshot<bool>(ex);   // a one-shot cancel signal
//   auto [token, tokens] = runtime::watch<std::string>(ex, ""); // the latest value, and changes
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace korimel::runtime {

namespace detail {
// A cancelled wait ends as every cancelled asio operation does: operation_aborted is thrown.
// NOTE: asio 1.22 cannot instantiate a channel of void(error_code) alone (its traits are
// ambiguous), so the wake-up carries a flag that nobody reads.
using Signal = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
}

// ---- One-shot: one value, sent at most once; a sender dropped without sending ends the wait.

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
        if (ec == asio::experimental::error::channel_cancelled) throw asio::system_error(asio::error::operation_aborted);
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

// ---- Watch: the latest value; receivers see each change at least once, coalesced.

template <class T>
struct WatchState {
    WatchState(asio::any_io_executor ex, T initial) : executor(std::move(ex)), value(std::move(initial)) {}
    asio::any_io_executor executor;
    mutable std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    bool closed = false;
    std::vector<std::weak_ptr<detail::Signal>> signals;

    std::shared_ptr<detail::Signal> subscribe() {
        auto signal = std::make_shared<detail::Signal>(executor, 1);
        std::lock_guard lock(mutex);
        std::erase_if(signals, [](const auto& w) { return w.expired(); });
        signals.push_back(signal);
        if (closed) signal->close();
        return signal;
    }
    // Wakes every receiver; a receiver already woken keeps its one pending wake-up.
    void wake(bool close) {
        std::vector<std::shared_ptr<detail::Signal>> live;
        {
            std::lock_guard lock(mutex);
            for (auto& w : signals)
                if (auto s = w.lock()) live.push_back(std::move(s));
        }
        for (auto& s : live) {
            if (close) s->close();
            else s->try_send(asio::error_code{}, true);
        }
    }
};

template <class T>
class WatchSender {
public:
    explicit WatchSender(std::shared_ptr<WatchState<T>> state) : state_(std::move(state)) {}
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
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            ++state_->version;
        }
        state_->wake(false);
    }
    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

private:
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
        }
        state_->wake(true);
        state_.reset();
    }
    std::shared_ptr<WatchState<T>> state_;
};

template <class T>
class WatchReceiver {
public:
    explicit WatchReceiver(std::shared_ptr<WatchState<T>> state)
        : state_(std::move(state)), signal_(state_->subscribe()), seen_(current_version()) {}
    // A copy is a receiver of its own that has seen what this one has.
    WatchReceiver(const WatchReceiver& other)
        : state_(other.state_), signal_(state_->subscribe()), seen_(other.seen_) {}
    WatchReceiver(WatchReceiver&&) noexcept = default;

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
                if (state_->version != seen_) {
                    seen_ = state_->version;
                    co_return true;
                }
                if (state_->closed) co_return false;
            }
            auto [ec, unused] = co_await signal_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
            if (ec == asio::experimental::error::channel_cancelled) throw asio::system_error(asio::error::operation_aborted);
        }
    }

private:
    std::uint64_t current_version() const {
        std::lock_guard lock(state_->mutex);
        return state_->version;
    }
    std::shared_ptr<WatchState<T>> state_;
    std::shared_ptr<detail::Signal> signal_;
    std::uint64_t seen_ = 0;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(asio::any_io_executor ex, T initial) {
    auto state = std::make_shared<WatchState<T>>(std::move(ex), std::move(initial));
    return {WatchSender<T>(state), WatchReceiver<T>(state)};
}

}  // namespace korimel::runtime

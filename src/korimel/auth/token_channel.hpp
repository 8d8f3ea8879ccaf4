// A single-value broadcast channel: the newest access token (or none once signed out). A
// subscriber wakes on every change made after it subscribed and then reads the current value.
#pragma once

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korimel {

struct AccessToken {
    std::string token;
    std::uint64_t expires_at = 0;  // seconds since the Unix epoch
    bool operator==(const AccessToken&) const = default;
};

class TokenChannel {
    struct State {
        std::mutex mutex;
        std::uint64_t version = 0;
        std::optional<AccessToken> value;
        std::uint64_t next_waiter = 0;
        std::map<std::uint64_t, std::function<void(std::error_code)>> waiters;
        std::uint64_t next_watcher = 0;
        std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> watchers;
    };

public:
    class Subscription {
    public:
        explicit Subscription(std::shared_ptr<State> state) : state_(std::move(state)) {
            std::lock_guard lock(state_->mutex);
            seen_ = state_->version;
        }

        // Waits for the next change (or returns at once when one was missed) and gives the
        // session as it is then. Cancellable: throws operation_aborted when cancelled.
        asio::awaitable<std::optional<AccessToken>> changed() {
            auto state = state_;
            std::uint64_t seen = seen_;
            // NOTE: the initiation is named rather than built inside the co_await expression:
            // g++ 12 destroys such temporaries twice, which released `state` one time too many.
            auto initiation = [state, seen](auto handler) {
                auto ex = asio::get_associated_executor(handler);
                auto slot = asio::get_associated_cancellation_slot(handler);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                auto resume = [ex, shared, slot](std::error_code ec) mutable {
                    asio::post(ex, [shared, slot, ec]() mutable {
                        if (slot.is_connected()) slot.clear();
                        std::move(*shared)(ec);
                    });
                };
                std::unique_lock lock(state->mutex);
                if (state->version != seen) {
                    lock.unlock();
                    resume({});
                    return;
                }
                std::uint64_t id = state->next_waiter++;
                state->waiters.emplace(id, resume);
                if (slot.is_connected()) {
                    std::weak_ptr<State> weak = state;
                    slot.assign([weak, id](asio::cancellation_type) {
                        auto s = weak.lock();
                        if (!s) return;
                        std::function<void(std::error_code)> r;
                        {
                            std::lock_guard l(s->mutex);
                            auto it = s->waiters.find(id);
                            if (it == s->waiters.end()) return;
                            r = std::move(it->second);
                            s->waiters.erase(it);
                        }
                        r(asio::error::operation_aborted);
                    });
                }
            };
            co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(initiation,
                                                                                                 asio::use_awaitable);
            std::lock_guard lock(state_->mutex);
            seen_ = state_->version;
            co_return state_->value;
        }

        std::optional<AccessToken> current() const {
            std::lock_guard lock(state_->mutex);
            return state_->value;
        }

    private:
        std::shared_ptr<State> state_;
        std::uint64_t seen_ = 0;
    };

    void publish(std::optional<AccessToken> value) {
        std::map<std::uint64_t, std::function<void(std::error_code)>> wake;
        std::vector<std::shared_ptr<std::function<void()>>> notify;
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            ++state_->version;
            wake.swap(state_->waiters);
            for (const auto& [id, watcher] : state_->watchers) notify.push_back(watcher);
        }
        for (auto& [id, resume] : wake) resume({});
        for (const auto& watcher : notify) (*watcher)();
    }

    // Calls `on_change` on the publishing thread after every later change, for as long as the
    // returned handle is kept. A call already under way may still finish after the handle is gone.
    std::shared_ptr<void> watch(std::function<void()> on_change) const {
        std::uint64_t id = 0;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->next_watcher++;
            state_->watchers.emplace(id, std::make_shared<std::function<void()>>(std::move(on_change)));
        }
        std::weak_ptr<State> weak = state_;
        return std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->watchers.erase(id);
            }
        });
    }

    std::optional<AccessToken> current() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    Subscription subscribe() const { return Subscription(state_); }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace korimel

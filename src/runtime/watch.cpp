/*
 * Implements the shared core of a watch: a mutex-guarded version counter, a closed flag, a map of
 * parked coroutine waiters and a map of change callbacks. publish and close move what they must
 * wake into a Woken while holding the lock, then run it after unlocking, so no handler or callback
 * runs with the mutex held. wait_past parks a coroutine until the version moves past what it saw
 * or the watch closes. on_change registers a callback and returns a handle whose destruction
 * unregisters it.
 */
#include "runtime/watch.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <vector>

#include "runtime/initiate.hpp"

namespace korimel::runtime::detail {

namespace {
// What one publish or close took out under the lock: waiters are resumed with an empty error code
// first, then the callbacks run in id order.
struct Woken {
    std::map<std::uint64_t, std::function<void(std::error_code)>> waiters;
    std::vector<std::shared_ptr<std::function<void()>>> callbacks;

    void run() {
        for (auto& [id, resume] : waiters) resume({});
        for (const auto& callback : callbacks) (*callback)();
    }
};
}  // namespace

// The new version and the set of those it wakes are taken under one lock, so a waiter or a
// callback that came after the change never hears of it as a change.
void WatchCore::publish(const std::function<void()>& change) {
    Woken woken;
    {
        std::lock_guard lock(mutex);
        change();
        ++version;
        woken.waiters.swap(waiters_);
        // Callbacks stay registered for later changes, so they are copied rather than swapped out;
        // each shared_ptr copy keeps its function alive even if its handle is dropped meanwhile.
        for (const auto& [id, callback] : callbacks_) woken.callbacks.push_back(callback);
    }
    woken.run();
}

void WatchCore::close() {
    Woken woken;
    {
        std::lock_guard lock(mutex);
        closed = true;
        // Unlike publish, the version does not move and no callback is gathered; a woken waiter
        // finds closed set and ends.
        woken.waiters.swap(waiters_);
    }
    woken.run();
}

asio::awaitable<void> WatchCore::wait_past(std::uint64_t seen) {
    std::shared_ptr<WatchCore> core = shared_from_this();
    auto initiation = [core, seen](auto handler) {
        auto ex = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        // Every completion is posted to the handler's own executor, so a waiter woken by a send on
        // another thread resumes there; the slot is cleared first so a late cancel cannot reach a
        // finished operation.
        auto resume = [ex, shared, slot](std::error_code ec) mutable {
            asio::post(ex, [shared, slot, ec]() mutable {
                if (slot.is_connected()) slot.clear();
                std::move (*shared)(ec);
            });
        };
        std::unique_lock lock(core->mutex);
        if (core->version != seen || core->closed) {
            lock.unlock();
            resume({});
            return;
        }
        std::uint64_t id = core->next_waiter_++;
        core->waiters_.emplace(id, resume);
        if (slot.is_connected()) {
            std::weak_ptr<WatchCore> weak = core;
            // Cancelling removes the waiter only while it is still parked; if publish or close
            // already swapped it out, find misses and the wait completes normally instead.
            slot.assign([weak, id](asio::cancellation_type) {
                auto s = weak.lock();
                if (!s) return;
                std::function<void(std::error_code)> r;
                {
                    std::lock_guard l(s->mutex);
                    auto it = s->waiters_.find(id);
                    if (it == s->waiters_.end()) return;
                    r = std::move(it->second);
                    s->waiters_.erase(it);
                }
                r(asio::error::operation_aborted);
            });
        }
    };
    co_await await_initiation<void(std::error_code)>(initiation);
}

std::shared_ptr<void> WatchCore::on_change(std::function<void()> callback) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex);
        id = next_callback_++;
        callbacks_.emplace(id, std::make_shared<std::function<void()>>(std::move(callback)));
    }
    std::weak_ptr<WatchCore> weak = shared_from_this();
    return std::shared_ptr<void>(nullptr, [weak, id](void*) {
        if (auto core = weak.lock()) {
            std::lock_guard lock(core->mutex);
            core->callbacks_.erase(id);
        }
    });
}

}  // namespace korimel::runtime::detail

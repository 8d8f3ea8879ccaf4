/*
 * Grants the lock in order of arrival: lock's initiation takes a free lock at once or queues a
 * resume callback, and unlock hands the lock to the oldest waiter without clearing locked_, so a
 * newcomer cannot take it in between.
 */
#include "runtime/async_mutex.hpp"

#include <asio/associated_executor.hpp>
#include <asio/post.hpp>
#include <memory>

#include "runtime/initiate.hpp"

namespace korimel::runtime {

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    auto initiation = [this](auto handler) {
        auto ex = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        // The handler is posted to its own executor, never run inside the initiation or inside the
        // caller of unlock.
        auto resume = [ex, shared] { asio::post(ex, [shared] { std::move (*shared)(); }); };
        std::unique_lock lock(mutex_);
        if (!locked_) {
            locked_ = true;
            lock.unlock();
            resume();
        } else {
            waiters_.push_back(std::move(resume));
        }
    };
    co_await await_initiation<void()>(initiation);
    co_return Guard(this);
}

bool AsyncMutex::locked() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

void AsyncMutex::unlock() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // The lock passes straight to the next waiter.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next();
}

}  // namespace korimel::runtime

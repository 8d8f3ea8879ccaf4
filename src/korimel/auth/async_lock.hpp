// A first-come first-served lock for coroutines: waiting suspends the task, never a thread.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace korimel {

// Keeps locked_ and a FIFO of resume callbacks under a plain std::mutex. On release the lock
// passes straight to the front waiter without clearing locked_, so a newcomer cannot jump ahead of
// the queue.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : m_(m) {}
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
        // Releases any lock this guard already holds before taking over the other's.
        Guard& operator=(Guard&& o) noexcept {
            if (this != &o) {
                release();
                m_ = std::exchange(o.m_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        void release() {
            if (m_) std::exchange(m_, nullptr)->unlock();
        }

    private:
        AsyncMutex* m_ = nullptr;
    };

    // Resumes once the lock is held; the guard releases it.
    asio::awaitable<Guard> lock() {
        // The handler goes into a shared_ptr so resume stays copyable for std::function.
        // Resumption is posted to the handler's executor, so it never runs inside the code that
        // calls unlock.
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this](auto handler) {
                auto ex = asio::get_associated_executor(handler);
                auto shared = std::make_shared<decltype(handler)>(std::move(handler));
                auto resume = [ex, shared] { asio::post(ex, [shared] { std::move (*shared)(); }); };
                std::unique_lock lock(mutex_);
                if (!locked_) {
                    locked_ = true;
                    // The std::mutex is released before resume, which only posts and does not run
                    // the task inline.
                    lock.unlock();
                    resume();
                } else {
                    waiters_.push_back(std::move(resume));
                }
            },
            asio::use_awaitable);
        // locked_ is already true on this task's behalf, whether taken here or handed over by
        // unlock.
        co_return Guard(this);
    }

    bool locked() const {
        std::lock_guard lock(mutex_);
        return locked_;
    }

private:
    void unlock() {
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
        // Called outside mutex_; it only posts the waiter's resumption.
        next();
    }

    mutable std::mutex mutex_;
    bool locked_ = false;
    std::deque<std::function<void()>> waiters_;
};

}  // namespace korimel

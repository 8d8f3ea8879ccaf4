// A first-come first-served lock for coroutines: waiting suspends the task, never a thread.
#pragma once

#include <asio/awaitable.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace korimel::runtime {

class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : m_(m) {}
        Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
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
    asio::awaitable<Guard> lock();

    bool locked() const;

private:
    void unlock();

    mutable std::mutex mutex_;
    bool locked_ = false;
    std::deque<std::function<void()>> waiters_;
};

}  // namespace korimel::runtime

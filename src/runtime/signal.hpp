// A flag set once, awaited by any number of coroutines on any thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>

namespace korimel::runtime {

// Awaiting it completes when it is set (at once when it already is). A wait cancelled through
// the waiting coroutine's slot returns without the flag being set; wait_for tells them apart.
class OnceSignal {
public:
    explicit OnceSignal(asio::any_io_executor ex);
    ~OnceSignal();
    OnceSignal(const OnceSignal&) = delete;
    OnceSignal& operator=(const OnceSignal&) = delete;

    void set();
    bool is_set() const { return set_.load(std::memory_order_acquire); }
    asio::awaitable<void> wait();
    // True when set before `timeout` ran out.
    asio::awaitable<bool> wait_for(std::chrono::milliseconds timeout);

private:
    struct Channel;
    std::atomic<bool> set_{false};
    std::unique_ptr<Channel> channel_;
};

}  // namespace korimel::runtime

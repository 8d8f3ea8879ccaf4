// What the manager keeps of a running supervisor, and the one-way signals it shares with it.
#pragma once

#include <asio.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace korimel {

// A flag set once. Awaiting it completes when it is set (at once when it already is).
class OnceSignal {
public:
    explicit OnceSignal(asio::any_io_executor ex) : channel_(std::move(ex), 1) {}
    void set() {
        if (!set_.exchange(true, std::memory_order_acq_rel)) channel_.close();
    }
    bool is_set() const { return set_.load(std::memory_order_acquire); }
    asio::awaitable<void> wait();
    // True when set before `timeout` ran out.
    asio::awaitable<bool> wait_for(std::chrono::milliseconds timeout);

private:
    std::atomic<bool> set_{false};
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

// The input-line queue: at most 32 waiting lines, without their line feed. Never closed (asio's
// close strands senders that wait for room): a sender races its send against the supervisor's
// end instead.
using LineQueue = asio::experimental::concurrent_channel<void(asio::error_code, std::string)>;
inline constexpr std::size_t kLineQueueCapacity = 32;

struct SupervisorHandle {
    SupervisorHandle(asio::any_io_executor ex, std::uint64_t generation)
        : generation(generation),
          stop(std::make_shared<OnceSignal>(ex)),
          done(std::make_shared<OnceSignal>(ex)),
          lines(std::make_shared<LineQueue>(ex, kLineQueueCapacity)) {}
    // Letting go of the handle is a stop request: a supervisor nobody holds shuts its program down.
    ~SupervisorHandle() { stop->set(); }
    SupervisorHandle(const SupervisorHandle&) = delete;
    SupervisorHandle& operator=(const SupervisorHandle&) = delete;

    std::uint64_t generation;
    std::shared_ptr<OnceSignal> stop;   // set by the manager, watched by the supervisor
    std::shared_ptr<OnceSignal> done;   // set by the supervisor when its task ends
    std::shared_ptr<LineQueue> lines;   // read by the supervisor until it ends
};

}  // namespace korimel

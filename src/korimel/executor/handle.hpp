// What the manager keeps of a running supervisor, and the one-way signals it shares with it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/error.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/signal.hpp"

namespace korimel {

using runtime::OnceSignal;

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
    std::shared_ptr<OnceSignal> stop;  // set by the manager, watched by the supervisor
    std::shared_ptr<OnceSignal> done;  // set by the supervisor when its task ends
    std::shared_ptr<LineQueue> lines;  // read by the supervisor until it ends
};

}  // namespace korimel

// The shared executor status: the snapshot behind its lock, the generation of the run that may
// write it, and ordered publication through the notifier.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "korimel/executor/snapshot.hpp"

namespace korimel {

// Called from the supervisor's task, which can outlive a stop that stopped waiting for it: what
// the notifier refers to must stay alive as long as the runtime runs.
using StatusNotifier = std::function<void(const ExecutorSnapshot&)>;

class ExecutorStatus {
public:
    explicit ExecutorStatus(StatusNotifier notifier) : notifier_(std::move(notifier)) {}

    ExecutorSnapshot copy() const;
    std::uint64_t generation() const;

    // Replaces the snapshot with `fresh`, makes a new generation current and publishes.
    // Returns that generation: only writers holding it may change the snapshot afterwards.
    std::uint64_t reset(ExecutorSnapshot fresh);

    // Changes the snapshot with `change` and publishes the copy, but only while `generation`
    // is current; a superseded writer changes and publishes nothing. Returns whether it wrote.
    bool update(std::uint64_t generation, const std::function<void(ExecutorSnapshot&)>& change);

    // Like update, and afterwards nobody holding `generation` writes any more: for a stop that
    // leaves its supervisor behind.
    bool retire(std::uint64_t generation, const std::function<void(ExecutorSnapshot&)>& change);

    // The same, with a result from `change` (nothing when superseded).
    template <class F>
    auto update_with(std::uint64_t generation, F&& change)
        -> std::optional<std::invoke_result_t<F&, ExecutorSnapshot&>> {
        std::optional<std::invoke_result_t<F&, ExecutorSnapshot&>> out;
        update(generation, [&](ExecutorSnapshot& s) { out.emplace(change(s)); });
        return out;
    }

private:
    bool write(std::uint64_t generation, const std::function<void(ExecutorSnapshot&)>& change, bool retire);
    void publish(std::uint64_t sequence, const ExecutorSnapshot& copy);

    StatusNotifier notifier_;
    mutable std::mutex mutex_;
    ExecutorSnapshot snapshot_;
    std::uint64_t generation_ = 0;
    std::uint64_t sequence_ = 0;
    // Publication runs outside the status lock; this lock keeps copies in the order they were
    // taken, and a copy older than the last one published is dropped.
    std::mutex publish_mutex_;
    std::uint64_t published_ = 0;
};

}  // namespace korimel

/*
 * Holds the executor snapshot under a mutex along with a generation counter and a publication
 * sequence. reset starts a new generation, and update and retire change the snapshot only for the
 * current one; retire also moves the generation on, so its holder can write no more. Each write
 * takes a copy and a sequence number under the lock, then publishes outside it.
 */
#include "korimel/executor/status.hpp"

namespace korimel {

ExecutorSnapshot ExecutorStatus::copy() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

std::uint64_t ExecutorStatus::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

std::uint64_t ExecutorStatus::reset(ExecutorSnapshot fresh) {
    std::uint64_t generation = 0, sequence = 0;
    ExecutorSnapshot copy;
    {
        std::lock_guard lock(mutex_);
        snapshot_ = std::move(fresh);
        generation = ++generation_;
        sequence = ++sequence_;
        copy = snapshot_;
    }
    publish(sequence, copy);
    return generation;
}

bool ExecutorStatus::update(std::uint64_t generation, const std::function<void(ExecutorSnapshot&)>& change) {
    return write(generation, change, false);
}

bool ExecutorStatus::retire(std::uint64_t generation, const std::function<void(ExecutorSnapshot&)>& change) {
    return write(generation, change, true);
}

bool ExecutorStatus::write(std::uint64_t generation, const std::function<void(ExecutorSnapshot&)>& change,
                           bool retire) {
    std::uint64_t sequence = 0;
    ExecutorSnapshot copy;
    {
        std::lock_guard lock(mutex_);
        // A superseded writer gets false, and nothing is changed or published.
        if (generation != generation_) return false;
        change(snapshot_);
        if (retire) ++generation_;
        sequence = ++sequence_;
        copy = snapshot_;
    }
    publish(sequence, copy);
    return true;
}

void ExecutorStatus::publish(std::uint64_t sequence, const ExecutorSnapshot& copy) {
    std::lock_guard lock(publish_mutex_);
    // Writers can reach here out of order. If sequence 5 was published and sequence 4 arrives
    // late, 4 is dropped, so the notifier never sees the status go backwards.
    if (sequence <= published_) return;
    published_ = sequence;
    if (notifier_) notifier_(copy);
}

}  // namespace korimel

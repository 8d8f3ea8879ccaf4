/*
 * Collects offered snapshots under a mutex and keeps one per run of equal states. It schedules at
 * most one flush on the strand at a time, and that flush hands every queued snapshot to publish in
 * order. A flush runs at once after a quiet frame, or else at the end of the frame since the last
 * flush.
 */
#include "korimel/executor/status_pacer.hpp"

#include <asio/post.hpp>

namespace korimel {

StatusPacer::StatusPacer(asio::any_io_executor ex, StatusNotifier publish, std::chrono::milliseconds frame)
    : strand_(asio::make_strand(ex)), timer_(strand_), publish_(std::move(publish)), frame_(frame) {}

void StatusPacer::offer(const ExecutorSnapshot& snapshot) {
    std::chrono::steady_clock::duration delay{};
    {
        std::lock_guard lock(mutex_);
        // For example, offering connecting, connecting, connected queues two snapshots: the newer
        // connecting, then connected.
        if (!waiting_.empty() && waiting_.back().state == snapshot.state)
            waiting_.back() = snapshot;
        else
            waiting_.push_back(snapshot);
        // A flush is already pending and will take this snapshot with it.
        if (scheduled_) return;
        scheduled_ = true;
        // A change after a quiet spell goes out at once; within a frame of the last, at its end.
        const auto since = std::chrono::steady_clock::now() - last_;
        // With a 16 ms frame and the last flush 10 ms ago, delay is 6 ms; after 20 ms, delay stays
        // zero and the flush runs directly on the strand.
        if (since < frame_) delay = frame_ - since;
    }
    asio::post(strand_, [self = shared_from_this(), delay] {
        if (delay <= std::chrono::steady_clock::duration::zero()) return self->flush();
        self->timer_.expires_after(delay);
        self->timer_.async_wait([self](const asio::error_code&) { self->flush(); });
    });
}

void StatusPacer::flush() {
    std::vector<ExecutorSnapshot> out;
    {
        std::lock_guard lock(mutex_);
        out = std::exchange(waiting_, {});
        scheduled_ = false;
        // Taken at flush time, this sets the start of the next frame.
        last_ = std::chrono::steady_clock::now();
    }
    for (const auto& snapshot : out) publish_(snapshot);
}

StatusNotifier paced(std::shared_ptr<StatusPacer> pacer) {
    return [pacer = std::move(pacer)](const ExecutorSnapshot& snapshot) { pacer->offer(snapshot); };
}

}  // namespace korimel

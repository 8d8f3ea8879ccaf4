#include "shell/bridge/channel.hpp"

#include <fmt/format.h>

#include "shell/bridge/reply.hpp"

namespace korimel::shell::bridge {

std::expected<std::int64_t, std::string> channel_id(const nlohmann::json& argument) {
    auto it = argument.is_object() ? argument.find(kChannelKey) : argument.end();
    if (!argument.is_object() || it == argument.end() || !it->is_number_integer())
        return std::unexpected(fmt::format("invalid channel argument: expected {{\"{}\": <id>}}", kChannelKey));
    return it->get<std::int64_t>();
}

PageChannel::PageChannel(std::shared_ptr<PageLife> life, std::int64_t id, Schedule schedule, Deliver deliver,
                         ChannelBounds bounds)
    : life_(std::move(life)), id_(id), schedule_(std::move(schedule)), deliver_(std::move(deliver)), bounds_(bounds) {
    std::lock_guard lock(life_->mutex);
    page_id_ = life_->page_id;
}

bool PageChannel::same_page() const {
    std::lock_guard lock(life_->mutex);
    return life_->page_id == page_id_;
}

bool PageChannel::crowded_locked() const {
    return !closed_ && (waiting_messages() >= bounds_.high_messages || waiting_bytes() >= bounds_.high_bytes);
}

bool PageChannel::roomy_locked() const {
    return closed_ || (waiting_messages() <= bounds_.low_messages && waiting_bytes() <= bounds_.low_bytes);
}

void PageChannel::close_locked() {
    closed_ = true;
    pending_.clear();
    pending_bytes_ = 0;
}

PageChannel::Waiters PageChannel::ready_waiters_locked() {
    Waiters ready;
    if (roomy_locked()) ready = std::exchange(room_waiters_, {});
    if (closed_ || waiting_messages() == 0) {
        for (auto& fn : std::exchange(drain_waiters_, {})) ready.push_back(std::move(fn));
    }
    return ready;
}

bool PageChannel::schedule_flush(std::chrono::milliseconds delay) {
    // The flush holds the channel: a stream that let go of it still has its last messages delivered.
    return schedule_(delay, [self = shared_from_this()] { self->flush(); });
}

bool PageChannel::send(const nlohmann::ordered_json& message) {
    std::string text = json_text(message);
    std::chrono::milliseconds delay{0};
    Waiters ready;
    bool reloaded = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        if (!same_page()) {
            close_locked();
            ready = ready_waiters_locked();
            reloaded = true;
        } else {
            pending_bytes_ += text.size();
            pending_.push_back(std::move(text));
            if (scheduled_) return true;
            scheduled_ = true;
            // At most one batch a frame: a message after a quiet spell goes at once.
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_flush_);
            if (since < kFrameInterval) delay = kFrameInterval - since;
        }
    }
    if (reloaded) {
        for (auto& fn : ready) fn();
        return false;
    }
    if (schedule_flush(delay)) return true;
    {
        std::lock_guard lock(mutex_);
        close_locked();
        ready = ready_waiters_locked();
    }
    for (auto& fn : ready) fn();
    return false;
}

void PageChannel::flush() { flush_now(true); }

bool PageChannel::full_batch_waits_locked() const {
    return pending_.size() >= bounds_.batch_messages || pending_bytes_ >= bounds_.batch_bytes;
}

void PageChannel::flush_now(bool timed) {
    ChannelBatch batch;
    std::size_t bytes = 0;
    bool again = false;
    auto delay = kFrameInterval;
    Waiters ready;
    {
        std::lock_guard lock(mutex_);
        if (timed) scheduled_ = false;
        if (closed_) return;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_flush_);
        const bool after_early = std::exchange(went_early_, !timed);
        if (timed && after_early && in_flight_ > 0 && since < kFrameInterval) {
            // A batch went early, after the page had taken all it was handed: the page that is
            // still at it gets the next one a frame after that, not at once.
            scheduled_ = true;
            again = true;
            delay = kFrameInterval - since;
        } else if (!same_page()) {
            close_locked();
            ready = ready_waiters_locked();
        } else {
            batch.id = id_;
            batch.first_seq = next_seq_;
            while (!pending_.empty() && batch.texts.size() < bounds_.batch_messages &&
                   (batch.texts.empty() || bytes + pending_.front().size() <= bounds_.batch_bytes)) {
                bytes += pending_.front().size();
                batch.texts.push_back(std::move(pending_.front()));
                pending_.pop_front();
            }
            next_seq_ += static_cast<std::int64_t>(batch.texts.size());
            pending_bytes_ -= bytes;
            in_flight_ += batch.texts.size();
            in_flight_bytes_ += bytes;
            last_flush_ = Clock::now();
            // An early batch leaves the frame's flush that is already asked for in place.
            again = !pending_.empty() && !scheduled_;
            if (again) scheduled_ = true;
        }
    }
    for (auto& fn : std::exchange(ready, {})) fn();
    // The next frame's flush is asked for before this batch is handed over, which takes the main
    // thread several milliseconds for a large batch: a frame from when this batch went.
    const bool lost = again && !schedule_flush(delay);
    if (!batch.texts.empty()) {
        const std::size_t messages = batch.texts.size();
        deliver_(std::move(batch),
                 [self = shared_from_this(), messages, bytes](bool ok) { self->taken(messages, bytes, ok); });
    }
    if (lost) {
        std::lock_guard lock(mutex_);
        close_locked();
        ready = ready_waiters_locked();
    }
    for (auto& fn : ready) fn();
}

void PageChannel::taken(std::size_t messages, std::size_t bytes, bool ok) {
    Waiters ready;
    bool early = false;
    {
        std::lock_guard lock(mutex_);
        in_flight_ -= messages;
        in_flight_bytes_ -= bytes;
        if (!ok) close_locked();
        ready = ready_waiters_locked();
        // A page that took all it was handed while a whole batch waits is keeping up: the batch
        // goes now rather than at the next frame, so a long burst arrives as fast as the page
        // reads it. One that is behind still gets one batch a frame.
        early = !closed_ && in_flight_ == 0 && full_batch_waits_locked();
    }
    for (auto& fn : ready) fn();
    if (early) flush_now(false);
}

bool PageChannel::crowded() const {
    std::lock_guard lock(mutex_);
    return crowded_locked();
}

void PageChannel::on_room(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!roomy_locked()) {
            room_waiters_.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

void PageChannel::on_drained(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_ && waiting_messages() > 0) {
            drain_waiters_.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

}  // namespace korimel::shell::bridge

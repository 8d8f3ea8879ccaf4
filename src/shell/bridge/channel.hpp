// A page channel on the native side: messages queue here and go to the page in numbered batches,
// at most one batch a frame, so a burst costs the main thread one call a frame rather than one a
// message. What waits for the page is counted, so a sender that can hold its source (a run-event
// stream) holds it while the page is behind. Sends come from any thread; the delivery itself is
// the GTK part's business.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korimel/app_handle.hpp"
#include "shell/bridge/page_bridge.hpp"

namespace korimel::shell::bridge {

inline constexpr std::string_view kChannelKey = "__korimel_channel__";

// The channel id in a command argument {"__korimel_channel__": <id>}.
std::expected<std::int64_t, std::string> channel_id(const nlohmann::json& argument);

// The pace of the page's frames: batches of one channel are this far apart.
inline constexpr std::chrono::milliseconds kFrameInterval{16};

// What waits for the page, in messages and bytes: at the high mark the channel is crowded, and
// it has room again once the page took it down to the low mark.
struct ChannelBounds {
    std::size_t high_messages = 16384;
    std::size_t high_bytes = std::size_t{8} << 20;
    std::size_t low_messages = 4096;
    std::size_t low_bytes = std::size_t{2} << 20;
    // The most one batch carries.
    std::size_t batch_messages = 2048;
    std::size_t batch_bytes = std::size_t{4} << 20;
};

// Consecutive messages of one channel, numbered from `first_seq` (the page puts batches back in
// order).
struct ChannelBatch {
    std::int64_t id = 0;
    std::int64_t first_seq = 0;
    std::vector<std::string> texts;
};

class PageChannel final : public Channel, public std::enable_shared_from_this<PageChannel> {
public:
    // Runs `flush` on the main thread once `delay` has passed; false when there is no shell to
    // run it any more.
    using Schedule = std::function<bool(std::chrono::milliseconds delay, std::function<void()> flush)>;
    // Hands a batch to the page (on the main thread) and calls `taken` there once the page took
    // it: false when the page no longer has the channel.
    using Deliver = std::function<void(ChannelBatch batch, std::function<void(bool taken)> taken)>;
    using Clock = std::chrono::steady_clock;

    // The channel `id` of the page that `life` shows now.
    PageChannel(std::shared_ptr<PageLife> life, std::int64_t id, Schedule schedule, Deliver deliver,
                ChannelBounds bounds = {});

    bool send(const nlohmann::ordered_json& message) override;
    bool crowded() const override;
    void on_room(std::function<void()> fn) override;
    void on_drained(std::function<void()> fn) override;

    // On the main thread: hands the next batch to the page.
    void flush();

private:
    using Waiters = std::vector<std::function<void()>>;
    bool same_page() const;
    std::size_t waiting_messages() const { return pending_.size() + in_flight_; }
    std::size_t waiting_bytes() const { return pending_bytes_ + in_flight_bytes_; }
    bool crowded_locked() const;
    bool roomy_locked() const;
    // Ends the channel (the page is gone): nothing waits any more.
    void close_locked();
    // The waiters whose condition holds now, taken out.
    Waiters ready_waiters_locked();
    void taken(std::size_t messages, std::size_t bytes, bool ok);
    bool schedule_flush(std::chrono::milliseconds delay);
    // `timed`: the flush asked for a frame ahead; else an early one (see taken).
    void flush_now(bool timed);
    bool full_batch_waits_locked() const;

    std::shared_ptr<PageLife> life_;
    std::string page_id_;
    std::int64_t id_;
    Schedule schedule_;
    Deliver deliver_;
    ChannelBounds bounds_;

    mutable std::mutex mutex_;
    bool closed_ = false;
    bool scheduled_ = false;
    bool went_early_ = false;  // the last batch went early (see taken)
    std::deque<std::string> pending_;
    std::size_t pending_bytes_ = 0;
    std::size_t in_flight_ = 0;
    std::size_t in_flight_bytes_ = 0;
    std::int64_t next_seq_ = 0;
    Clock::time_point last_flush_{};
    Waiters room_waiters_;
    Waiters drain_waiters_;
};

}  // namespace korimel::shell::bridge

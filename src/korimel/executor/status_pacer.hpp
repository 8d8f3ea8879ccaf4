// The pace of executor status publication: a burst of control lines changes the status at every
// line, but the pages can use one picture a frame. The pacer publishes the newest snapshot at
// most once a frame, except that every change of state still goes out (the page waits for
// "connected" and shows each step), and the last snapshot always does.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "korimel/executor/status.hpp"

namespace korimel {

inline constexpr std::chrono::milliseconds kStatusFrame{16};

class StatusPacer : public std::enable_shared_from_this<StatusPacer> {
public:
    // `publish` runs on the pacer's own strand, one snapshot at a time, in the order offered.
    StatusPacer(asio::any_io_executor ex, StatusNotifier publish, std::chrono::milliseconds frame = kStatusFrame);

    // Thread-safe: the notifier the executor manager is given.
    void offer(const ExecutorSnapshot& snapshot);

private:
    void flush();

    asio::strand<asio::any_io_executor> strand_;
    asio::steady_timer timer_;
    StatusNotifier publish_;
    std::chrono::milliseconds frame_;

    std::mutex mutex_;
    // One snapshot per run of equal states, the newest of each.
    std::vector<ExecutorSnapshot> waiting_;
    bool scheduled_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// A notifier that hands every snapshot to `pacer`.
StatusNotifier paced(std::shared_ptr<StatusPacer> pacer);

}  // namespace korimel

// Log records on their way to the main page's console. A sink that, while the page listens,
// keeps each record as its log line in a bounded queue; the GTK part takes the queue once a
// frame and hands it to the page as one event. Nobody listening costs a record one atomic
// read; a full queue drops records rather than hold up the thread that logs.
#pragma once

#include <spdlog/sinks/sink.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korimel::shell::bridge {

// The event that carries the records: [{"level": "INFO", "line": "[…][…][target][INFO] …"}, …].
inline constexpr std::string_view kLogEvent = "korimel://log";
inline constexpr std::size_t kMaxQueuedRecords = 1000;

class LogRelay final : public spdlog::sinks::sink {
public:
    // `schedule` asks for a take() soon; it is called once per batch, from the thread that
    // logged its first record, and must not log.
    explicit LogRelay(std::function<void()> schedule);

    void log(const spdlog::details::log_msg& msg) override;
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

    // Whether the page listens now. Off drops what waits.
    void set_reading(bool reading);
    bool reading() const { return reading_.load(std::memory_order_acquire); }

    // The records kept since the last take, as the event's payload; none when there are none.
    std::optional<std::string> take();

private:
    std::function<void()> schedule_;
    std::atomic<bool> reading_{false};
    std::mutex mutex_;
    std::unique_ptr<spdlog::formatter> formatter_;
    std::vector<std::pair<std::string_view, std::string>> queue_;  // level name, line
    bool scheduled_ = false;
};

}  // namespace korimel::shell::bridge

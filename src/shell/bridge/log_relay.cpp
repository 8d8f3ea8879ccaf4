/*
 * Keeps formatted log lines in a mutex-guarded queue while the page reads them, and take() hands
 * them over as one JSON array. log() asks for a take() only for the first record since the last
 * take. scheduled_ stays set until take() or set_reading(false) clears it.
 */
#include "shell/bridge/log_relay.hpp"

#include <nlohmann/json.hpp>

#include "runtime/log.hpp"
#include "shell/bridge/reply.hpp"

namespace korimel::shell::bridge {

LogRelay::LogRelay(std::function<void()> schedule) : schedule_(std::move(schedule)), formatter_(log::line_formatter()) {
    set_level(spdlog::level::info);
}

void LogRelay::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
}

void LogRelay::log(const spdlog::details::log_msg& msg) {
    // Checked before the lock, so nothing is locked or formatted while nobody reads. Records below
    // info are never relayed.
    if (!reading() || msg.level < spdlog::level::info) return;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // A full queue drops the record: the 1001st record since the last take is lost.
        if (queue_.size() >= kMaxQueuedRecords) return;
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        std::string_view text(line.data(), line.size());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        queue_.emplace_back(log::level_name(msg.level), std::string(text));
        // True only when scheduled_ was false, so a burst of records asks for one take.
        first = !std::exchange(scheduled_, true);
    }
    // Called after the lock is released, so a schedule callback that runs take() at once does not
    // block on the relay's own mutex.
    if (first) schedule_();
}

void LogRelay::set_reading(bool reading) {
    reading_.store(reading, std::memory_order_release);
    if (reading) return;
    std::lock_guard lock(mutex_);
    queue_.clear();
    scheduled_ = false;
}

std::optional<std::string> LogRelay::take() {
    std::vector<std::pair<std::string_view, std::string>> records;
    {
        std::lock_guard lock(mutex_);
        records.swap(queue_);
        scheduled_ = false;
    }
    // reading() is checked again after the swap, so records queued before reading was switched off
    // are not sent.
    if (records.empty() || !reading()) return std::nullopt;
    nlohmann::ordered_json payload = nlohmann::ordered_json::array();
    for (auto& [level, line] : records) payload.push_back({{"level", level}, {"line", std::move(line)}});
    return json_text(payload);
}

}  // namespace korimel::shell::bridge

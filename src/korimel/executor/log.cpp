/*
 * Keeps a bounded, mutex-guarded list of executor output lines: push_executor_log_line stamps and
 * redacts, append cuts long text and evicts the oldest, lines copies the whole list out.
 */
#include "korimel/executor/log.hpp"

#include "korimel/clock.hpp"
#include "korimel/redact.hpp"

namespace korimel {

void ExecutorLog::append(LogLine line) {
    if (line.text.size() > kMaxLineBytes) {
        // Steps back over continuation bytes so the cut falls before a lead byte: 5000 bytes
        // become at most 4090 plus the 6-byte marker. Done before locking.
        std::size_t end = kMaxLineBytes - kCutMarker.size();
        while (end > 0 && (static_cast<unsigned char>(line.text[end]) & 0xC0) == 0x80) --end;
        line.text.resize(end);
        line.text += kCutMarker;
        line.text.shrink_to_fit();
    }
    std::lock_guard lock(mutex_);
    // At 500 lines the oldest goes.
    if (lines_.size() >= kCapacity) lines_.pop_front();
    lines_.push_back(std::move(line));
}

std::vector<LogLine> ExecutorLog::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

void ExecutorLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void push_executor_log_line(ExecutorLog& log, std::string_view stream, std::string_view text) {
    const double at = unix_now_ms();
    log.append(LogLine{at, std::string(stream), redact_secrets(text)});
}

nlohmann::ordered_json log_line_json(const LogLine& line) {
    nlohmann::ordered_json out;
    out["at_ms"] = line.at_ms;
    out["stream"] = line.stream;
    out["text"] = line.text;
    return out;
}

}  // namespace korimel

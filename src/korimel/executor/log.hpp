// The executor log: the most recent lines of the executor's output, credentials removed.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace korimel {

inline constexpr std::string_view kStreamStdout = "stdout";
inline constexpr std::string_view kStreamStderr = "stderr";
inline constexpr std::string_view kStreamSupervisor = "supervisor";

struct LogLine {
    double at_ms = 0;
    std::string stream;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

class ExecutorLog {
public:
    static constexpr std::size_t kCapacity = 500;
    // Bytes of text kept per line. Control lines may be 1 MiB, but 500 of those would be half a
    // gigabyte held and copied whole by executor_logs; a longer text is cut on a character
    // boundary and ends with kCutMarker.
    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr std::string_view kCutMarker = " [cut]";

    // Appends a line already redacted, cut to kMaxLineBytes, dropping the oldest beyond the capacity.
    void append(LogLine line);
    std::vector<LogLine> lines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<LogLine> lines_;
};

// Stamps the line with the clock, redacts it and appends it.
void push_executor_log_line(ExecutorLog& log, std::string_view stream, std::string_view text);

// {"at_ms", "stream", "text"}.
nlohmann::ordered_json log_line_json(const LogLine& line);

}  // namespace korimel

// Server-sent events: an incremental line and field parser. Chunks go in as the transport
// delivers them, frames come out as soon as an empty line dispatches their event. Pure: no I/O,
// one parser per stream.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.hpp"

namespace korimel::sse {

struct SseFrame {
    std::optional<std::string> id;  // the last id announced when the event was dispatched
    std::string event;              // "message" when the event named none
    std::string data;               // data lines joined with "\n"

    bool operator==(const SseFrame&) const = default;
};

// {"id", "event", "data"} in that order.
nlohmann::ordered_json to_json(const SseFrame& frame);

inline constexpr std::string_view kLineTooLong = "Event stream line exceeds 1 MiB";

class SseParser {
public:
    // Bound on an unfinished line and on the data of an event not yet dispatched.
    static constexpr std::size_t kLimit = 1048576;

    explicit SseParser(std::size_t limit = kLimit) : limit_(limit) {}

    // Parses `chunk` and appends the frames it completes to `out`. Fails (kind `http`) as soon
    // as an unfinished line or the data of the current event grows past the limit; the frames
    // completed before that point are still appended.
    Result<void> feed(std::string_view chunk, std::vector<SseFrame>& out);

    const std::optional<std::string>& last_event_id() const { return last_id_; }

private:
    Result<void> line(std::string_view bytes, std::vector<SseFrame>& out);

    std::size_t limit_;
    std::string pending_;  // bytes of a line whose line feed has not arrived yet
    std::optional<std::string> event_type_;
    std::string data_;
    bool has_data_ = false;
    std::optional<std::string> last_id_;
};

}  // namespace korimel::sse

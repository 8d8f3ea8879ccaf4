// How a run-event stream ended; the answer of the streaming command.
#pragma once

#include <cstdint>
#include <string_view>

namespace korimel::stream {

enum class StreamEnd : std::uint8_t {
    closed,       // the service ended the response
    idle,         // no data within the idle deadline
    interrupted,  // reading the response failed
    cancelled,    // aborted, or the page's channel no longer accepted frames
};

constexpr std::string_view wire_name(StreamEnd end) {
    switch (end) {
        case StreamEnd::closed: return "closed";
        case StreamEnd::idle: return "idle";
        case StreamEnd::interrupted: return "interrupted";
        case StreamEnd::cancelled: return "cancelled";
    }
    return "cancelled";
}

}  // namespace korimel::stream

// Following a run: the service's server-sent events of one run, read as they arrive and
// forwarded frame by frame on the page's channel until the stream ends.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korimel/stream/stream_end.hpp"
#include "runtime/error.hpp"

namespace korimel {
class Channel;
class SessionStore;
}  // namespace korimel

namespace korimel::stream {

inline constexpr std::chrono::milliseconds kIdleDeadline{45'000};

struct StreamSettings {
    // No data for this long ends the stream as idle (monotonic clock). Tests shorten it.
    std::chrono::milliseconds idle = kIdleDeadline;
    // Asked before the request and at every chunk: an abort that came before the task could
    // see its cancellation signal still ends it.
    std::function<bool()> aborted;
};

// Opens "/v1/runs/<run id>/events" with the session's token (renewed once on a first 401) and
// sends one frame per event on `channel` until the service ends the body (`closed`), the idle
// deadline passes (`idle`), reading fails (`interrupted`) or the channel or an abort stops it
// (`cancelled`). Errors: an invalid run id, the session's, a refused request, an event stream
// line or event over 1 MiB.
asio::awaitable<Result<StreamEnd>> stream_run_events(std::shared_ptr<SessionStore> session, std::string run_id,
                                                     std::optional<std::string> last_event_id,
                                                     std::shared_ptr<Channel> channel, StreamSettings settings = {});

}  // namespace korimel::stream

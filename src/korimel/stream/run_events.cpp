#include "korimel/stream/run_events.hpp"

#include "korimel/api/http_client.hpp"
#include "korimel/api/request.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/sse/parser.hpp"
#include "korimel/stream/run_id.hpp"
#include "runtime/signal.hpp"

namespace korimel::stream {

namespace {

// What the client's thread hands back to the task: the callbacks write it while the transfer
// runs, the task reads it once the transfer has ended.
struct Reading {
    std::shared_ptr<Channel> channel;
    std::shared_ptr<StreamValve> valve = std::make_shared<StreamValve>();
    std::function<bool()> aborted;
    sse::SseParser parser;
    std::vector<sse::SseFrame> frames;
    std::uint16_t status = 0;
    std::string error_body;               // the body of a refused answer
    std::optional<KorimelError> failure;  // the parser's limit
    bool cancelled = false;               // aborted, or the page stopped listening

    bool success() const { return status >= 200 && status <= 299; }

    bool on_chunk(std::string_view chunk) {
        if (aborted && aborted()) {
            cancelled = true;
            return false;
        }
        if (!success()) {
            error_body.append(chunk);
            return true;
        }
        frames.clear();
        auto parsed = parser.feed(chunk, frames);
        // Frames completed before an overlong line still reach the page, in order.
        for (const auto& frame : frames) {
            if (!channel->send(sse::to_json(frame))) {
                cancelled = true;
                return false;
            }
        }
        // The page is behind: read no more from the service until it has taken most of what
        // waits, so what waits for it stays bounded whatever the service sends.
        if (channel->crowded()) {
            valve->shut();
            channel->on_room([valve = valve] { valve->open(); });
        }
        if (!parsed) {
            failure = parsed.error();
            return false;
        }
        return true;
    }
};

struct Attempt {
    std::shared_ptr<Reading> reading;
    HttpResult<HttpHead> result;
};

asio::awaitable<Attempt> open_run_event_stream(const ServiceConnection& connection, const std::string& token,
                                               const std::string& run_id, const std::optional<std::string>& last_id,
                                               const std::shared_ptr<Channel>& channel,
                                               const StreamSettings& settings) {
    HttpRequest request;
    request.method = "GET";
    request.url = join_api_url(connection.api_base, "/v1/runs/" + run_id + "/events");
    request.headers.emplace_back("Accept", "text/event-stream");
    request.headers.emplace_back("Authorization", "Bearer " + token);
    if (last_id) request.headers.emplace_back("Last-Event-ID", *last_id);
    request.idle_timeout = settings.idle;

    auto reading = std::make_shared<Reading>();
    reading->channel = channel;
    reading->aborted = settings.aborted;
    // NOTE: g++ 12 destroys a lambda temporary that is an argument inside a co_await
    // expression twice; the sinks are named first.
    HttpClient::HeadSink on_head = [reading](const HttpHead& head) { reading->status = head.status; };
    HttpClient::ChunkSink on_chunk = [reading](std::string_view chunk) { return reading->on_chunk(chunk); };
    auto valve = reading->valve;
    auto result = co_await connection.client->stream(std::move(request), std::move(on_head), std::move(on_chunk),
                                                     std::move(valve));
    co_return Attempt{std::move(reading), std::move(result)};
}

Result<StreamEnd> outcome(const Attempt& attempt) {
    const auto& reading = *attempt.reading;
    if (reading.cancelled) return StreamEnd::cancelled;
    if (reading.failure) return std::unexpected(*reading.failure);
    if (!attempt.result) {
        const auto& failure = attempt.result.error();
        if (failure.stage == TransportFailure::Stage::cancelled) return StreamEnd::cancelled;
        // Before the head, or while reading a refusal, there is no stream yet: a failed request.
        if (!failure.head_received || !reading.success()) return std::unexpected(api_transport_error(failure));
        if (failure.idle) return StreamEnd::idle;
        return StreamEnd::interrupted;
    }
    if (!reading.success()) {
        auto body = reading.error_body.empty() ? nlohmann::json(nullptr)
                                               : nlohmann::json::parse(reading.error_body, nullptr, false);
        if (body.is_discarded()) body = nullptr;
        return std::unexpected(api_error_from_response(reading.status, body));
    }
    return StreamEnd::closed;
}

// The stream's end must not overtake its last frames on their way to the page.
asio::awaitable<Result<StreamEnd>> after_delivery(const std::shared_ptr<Channel>& channel, Result<StreamEnd> end) {
    auto delivered = std::make_shared<runtime::OnceSignal>(co_await asio::this_coro::executor);
    channel->on_drained([delivered] { delivered->set(); });
    co_await delivered->wait();
    co_return end;
}

}  // namespace

// NOTE: g++ 12 pairs this coroutine frame's sized delete with the wrong allocation function
// (-Wmismatched-new-delete); asio allocates and frees the frame through one pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Result<StreamEnd>> stream_run_events(std::shared_ptr<SessionStore> session, std::string run_id,
                                                     std::optional<std::string> last_event_id,
                                                     std::shared_ptr<Channel> channel, StreamSettings settings) {
    if (!is_run_id(run_id)) co_return fail(ErrorKind::validation, kInvalidRunId);
    auto last_id = kept_last_event_id(last_event_id);
    if (settings.aborted && settings.aborted()) co_return StreamEnd::cancelled;

    auto token = co_await session->valid_access_token();
    KO_CO_CHECK(token);
    const auto& connection = session->connection();
    auto first = co_await open_run_event_stream(connection, *token, run_id, last_id, channel, settings);
    if (first.reading->status != 401 || first.reading->cancelled) {
        auto end = co_await after_delivery(channel, outcome(first));
        co_return end;
    }

    // One renewal and one repeat; a second refusal is the service's answer, not the end of the
    // session.
    auto renewed = co_await session->refresh_access_token(*token);
    KO_CO_CHECK(renewed);
    auto fresh = co_await session->valid_access_token();
    KO_CO_CHECK(fresh);
    auto second = co_await open_run_event_stream(connection, *fresh, run_id, last_id, channel, settings);
    auto end = co_await after_delivery(channel, outcome(second));
    co_return end;
}
#pragma GCC diagnostic pop

}  // namespace korimel::stream

// The one HTTP client of the program: a libcurl multi handle driven by a thread of its own.
// Every request is awaitable from asio coroutines and cancellable through the awaiting
// coroutine's cancellation slot (the transfer is removed within milliseconds). Streams hand
// each body chunk to a callback as it arrives.
//
// NOTE: there is no overall time-out on any request. Instead each request has an idle limit: a
// transfer that receives no byte for that long fails as timed out. The limit is a steady-clock
// deadline checked by the client's loop, never curl's low-speed options (they measure a rate).
//
// NOTE: a redirect is followed only within the request's own origin, and never when it would
// send the request's body again (307, 308): a body may hold a password or a refresh token. A
// 303 is followed as a GET without the body; a 301 or 302 of anything but GET or HEAD is not
// followed: its answer is the response.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korimel {

struct HttpClientSettings {
    std::string user_agent;  // "Korimel-Desktop/<version>"
    std::vector<std::pair<std::string, std::string>> default_headers;
    bool https_only = true;  // refuse plain http (and redirects to it)
    std::chrono::milliseconds connect_timeout{10'000};
    // A non-streaming exchange that receives no byte for this long fails as timed out.
    std::chrono::milliseconds exchange_idle_timeout{30'000};
    // A non-streaming exchange whose answer would exceed this many bytes fails before more is
    // held; far above anything the service sends.
    std::uint64_t max_answer_bytes = std::uint64_t{64} << 20;
    // A PEM bundle trusted in place of the system's; empty keeps the system's. Only the
    // program's test mode sets it (a certificate that an end-to-end test made).
    std::string ca_file;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;              // added to the client's defaults
    std::optional<std::string> body;  // sent as given; set Content-Type in headers
    // Idle limit of this request; none takes the client's exchange_idle_timeout. Streams pass
    // their own (or zero for no limit).
    std::optional<std::chrono::milliseconds> idle_timeout;
    // Bound on the answer's body; none takes the client's max_answer_bytes for an exchange and
    // no bound for a stream. An announced longer body fails at once, before any of it is read.
    std::optional<std::uint64_t> max_body;
};

struct HttpHead {
    std::uint16_t status = 0;
    HttpHeaders headers;  // of the final answer, names as the server sent them
    // First value of `name`, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    HttpHead head;
    std::string body;  // empty for streams: chunks went to the callback
};

// Why a transfer ended without a complete answer, in the categories the error mapping needs.
// NOTE: g++ 12 warns that the members of a TransportFailure moved out of an HttpResult may be
// uninitialized; every member has an initializer and only the engaged alternative is moved.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct TransportFailure {
    enum class Stage {
        building,    // the request could not be made (bad URL, unsupported scheme)
        connecting,  // name resolution, refused connection, TLS handshake
        sending,     // failed before the answer's head arrived
        receiving,   // failed while reading the body
        redirect,    // too many redirects or a refused redirect
        decoding,    // the answer could not be decoded
        cancelled,   // the awaiting task was cancelled
        stopped,     // the stream's chunk callback asked to stop
        too_large,   // the answer's body is longer than the request's bound
    };
    Stage stage = Stage::receiving;
    bool timed_out = false;  // connect time-out or idle limit
    bool idle = false;       // the idle limit ran out (timed_out is then true too)
    int curl_code = 0;
    // Cause texts, outermost first ("Couldn't connect to server", "Failed to connect to …").
    std::vector<std::string> causes;
    bool head_received = false;  // the answer's head had arrived (streams: on_head was called)
};
#pragma GCC diagnostic pop

template <class T>
using HttpResult = std::expected<T, TransportFailure>;

// Back-pressure of a stream: while the valve is shut the transfer reads no more (what the
// server sends waits in the network) and its idle limit does not run. Shut and opened from any
// thread; a transfer holds on only at a chunk's boundary.
class StreamValve {
public:
    void shut() { shut_.store(true, std::memory_order_release); }
    void open();
    bool is_shut() const { return shut_.load(std::memory_order_acquire); }

private:
    friend class HttpClient;
    std::atomic<bool> shut_{false};
    std::mutex mutex_;
    std::function<void()> wake_;  // set by the client while the transfer runs
};

class HttpClient {
public:
    // Receives every body chunk of a stream, on the client's own thread, in order. Return false
    // to end the transfer (it then fails with Stage::stopped). Must not block.
    using ChunkSink = std::function<bool(std::string_view chunk)>;
    // Receives the final answer's head once, before the first chunk, on the client's thread.
    using HeadSink = std::function<void(const HttpHead& head)>;

    // Fails only when libcurl cannot be set up.
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpClientSettings& settings() const;

    // One exchange; the body is gathered whole. Any status is a response.
    asio::awaitable<HttpResult<HttpResponse>> send(HttpRequest request);

    // A streamed exchange: `on_head` sees the head, then `on_chunk` every body chunk as it
    // arrives. Ends with the head once the server has ended the body.
    asio::awaitable<HttpResult<HttpHead>> stream(HttpRequest request, HeadSink on_head, ChunkSink on_chunk,
                                                 std::shared_ptr<StreamValve> valve = nullptr);

    // Ends the client's thread; transfers still running fail as cancelled. Idempotent.
    void shutdown();

    struct Impl;

private:
    explicit HttpClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace korimel

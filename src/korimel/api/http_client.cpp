#include "korimel/api/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/trim.hpp"

namespace korimel {

namespace {

using Clock = std::chrono::steady_clock;
using Completion = std::function<void(HttpResult<HttpResponse>)>;

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A header field's own blanks around it, and the line end after it.
std::string_view trim_header_part(std::string_view s) { return trim_end(trim_start(s, " \t"), " \t\r\n"); }

// Proxies from the environment stay in force for remote hosts; loopback never goes through one.
std::string no_proxy_list() {
    std::string list = "localhost,127.0.0.0/8,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* v = std::getenv(name); v && *v) {
            list += ",";
            list += v;
            break;
        }
    }
    return list;
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

struct ParsedUrl {
    std::string url;     // whole, as it will be requested
    std::string origin;  // scheme, host and port
};

// `url` resolved against `base` when one is given, with its origin; none when it does not parse.
std::optional<ParsedUrl> parse_url(const char* url, const char* base = nullptr) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<ParsedUrl> out;
    if ((!base || curl_url_set(u, CURLUPART_URL, base, 0) == CURLUE_OK) &&
        curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK) {
        char *whole = nullptr, *scheme = nullptr, *host = nullptr, *port = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &whole, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            std::string h(host);
            std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
            out = ParsedUrl{whole, std::string(scheme) + "://" + h + ":" + port};
        }
        curl_free(whole);
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

// What a redirect does to a request. A body is never sent twice: 301, 302 and 303 drop it, and
// 307 and 308, which would send it again, are refused for a request that has one.
// NOTE: 301 and 302 of anything but GET and HEAD are not followed: clients disagree on whether
// the method survives them, and a DELETE that reached the redirect's target as a DELETE (or as
// a GET) would act on what nobody named. The answer is the redirect itself.
enum class RedirectStep { follow, follow_as_get, answer, refuse };

RedirectStep redirect_step(long code, std::string_view method, bool has_body) {
    const bool safe = method == "GET" || method == "HEAD";
    switch (code) {
        case 301:
        case 302: return safe ? RedirectStep::follow : RedirectStep::answer;
        case 303: return method == "HEAD" ? RedirectStep::follow : RedirectStep::follow_as_get;
        case 307:
        case 308: return has_body ? RedirectStep::refuse : RedirectStep::follow;
        default: return RedirectStep::answer;
    }
}

constexpr int kMaxRedirects = 10;

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

struct Transfer {
    HttpRequest request;
    bool streaming = false;
    HttpClient::HeadSink on_head;
    HttpClient::ChunkSink on_chunk;
    std::shared_ptr<StreamValve> valve;
    bool paused = false;
    Completion complete;

    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    HttpHead head;
    bool head_delivered = false;
    bool saw_location = false;
    bool stop_requested = false;
    bool redirect_refused = false;
    bool too_large = false;
    std::string location;               // of the answer whose head is being read
    std::optional<std::string> origin;  // of the first request: redirects stay within it
    // The request that the answer being read redirects to; its body is read and dropped.
    std::optional<HttpRequest> next;
    int redirects = 0;
    std::uint64_t max_body = UINT64_MAX;
    std::uint64_t received = 0;
    std::string body;
    Clock::time_point last_activity = Clock::now();
    std::chrono::milliseconds idle{0};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (header_list) curl_slist_free_all(header_list);
    }

    // The end of an answer's head: false refuses the answer (a redirect that must not be
    // followed, an announced body over the bound), which ends the transfer.
    bool head_complete() {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 300 && code <= 399 && !location.empty()) {
            auto step = redirect_step(code, request.method, request.body.has_value());
            if (step != RedirectStep::answer) {
                auto target = parse_url(location.c_str(), request.url.c_str());
                if (step == RedirectStep::refuse || !target || !origin || target->origin != *origin ||
                    redirects >= kMaxRedirects) {
                    redirect_refused = true;
                    return false;
                }
                HttpRequest to = request;
                to.url = target->url;
                if (step == RedirectStep::follow_as_get) to.method = "GET";
                if (to.body) {
                    to.body.reset();
                    std::erase_if(to.headers, [](const auto& h) { return iequals(h.first, "content-type"); });
                }
                next = std::move(to);
                return true;  // followed: its own body, if any, is not the answer
            }
        }
        if (code >= 200) {
            if (auto length = header_value("content-length")) {
                if (auto n = parse_content_length(*length); n && *n > max_body) {
                    too_large = true;
                    return false;
                }
            }
        }
        return true;
    }

    std::optional<std::string> header_value(std::string_view name) const { return head.header(name); }

    void finalize_head() {
        if (head_delivered || next) return;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        head.status = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 65535));
        head_delivered = true;
        if (streaming && on_head) on_head(head);
    }
};

namespace {

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->last_activity = Clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after a redirect or an interim 1xx): only the last one counts.
        t->head.headers.clear();
        t->location.clear();
        return n;
    }
    if (trim_header_part(line).empty()) return t->head_complete() ? n : 0;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(trim_header_part(line.substr(0, colon)));
    std::string value(trim_header_part(line.substr(colon + 1)));
    if (iequals(name, "location")) {
        t->saw_location = true;
        t->location = value;
    }
    t->head.headers.emplace_back(std::move(name), std::move(value));
    return n;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->last_activity = Clock::now();
    if (t->next) return n;  // a redirect's own body
    t->finalize_head();
    t->received += n;
    if (t->received > t->max_body) {
        t->too_large = true;
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    if (!t->streaming) {
        t->body.append(data, n);
        return n;
    }
    if (t->valve && t->valve->is_shut()) {
        // Held with the chunk unread: curl hands it again once the transfer goes on.
        t->received -= n;
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (t->on_chunk && !t->on_chunk(std::string_view(data, n))) {
        t->stop_requested = true;
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    return n;
}

TransportFailure failure_from_code(const Transfer& t, CURLcode code) {
    TransportFailure f;
    f.curl_code = code;
    f.head_received = t.head_delivered;
    using S = TransportFailure::Stage;
    if (t.too_large) {
        f.stage = S::too_large;
        f.causes = {"Answer too large", "The answer is longer than " + std::to_string(t.max_body) + " bytes"};
        return f;
    }
    if (t.redirect_refused) {
        f.stage = S::redirect;
        f.causes = {"Redirect refused",
                    "A redirect to another origin, one that would send the body again, or one too many"};
        return f;
    }
    f.causes.emplace_back(curl_easy_strerror(code));
    if (t.errbuf[0] && f.causes.back() != t.errbuf) f.causes.emplace_back(t.errbuf);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            f.timed_out = true;
            f.stage = t.head_delivered ? S::receiving : S::connecting;
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED: f.stage = S::connecting; break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            f.stage = (t.redirects > 0 || t.saw_location) ? S::redirect : S::building;
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_OUT_OF_MEMORY: f.stage = S::building; break;
        case CURLE_TOO_MANY_REDIRECTS: f.stage = S::redirect; break;
        case CURLE_BAD_CONTENT_ENCODING: f.stage = S::decoding; break;
        case CURLE_WRITE_ERROR: f.stage = t.stop_requested ? S::stopped : S::receiving; break;
        default: f.stage = t.head_delivered ? S::receiving : S::sending; break;
    }
    return f;
}

TransportFailure simple_failure(TransportFailure::Stage stage, bool head, std::vector<std::string> causes) {
    TransportFailure f;
    f.stage = stage;
    f.head_received = head;
    f.causes = std::move(causes);
    return f;
}

}  // namespace

struct HttpClient::Impl : std::enable_shared_from_this<HttpClient::Impl> {
    HttpClientSettings settings;
    std::string no_proxy = no_proxy_list();
    CURLM* multi = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::deque<std::shared_ptr<Transfer>> incoming;
    std::vector<std::shared_ptr<Transfer>> cancels;
    bool stopping = false;

    // Owned by the client's thread only.
    std::map<CURL*, std::shared_ptr<Transfer>> active;

    ~Impl() {
        if (thread.joinable()) thread.detach();
        if (multi) curl_multi_cleanup(multi);
    }

    void submit(std::shared_ptr<Transfer> t) {
        {
            std::lock_guard lock(mutex);
            if (!stopping) {
                incoming.push_back(std::move(t));
                t = nullptr;
            }
        }
        if (t) {
            finish(*t, std::unexpected(simple_failure(TransportFailure::Stage::cancelled, false,
                                                      {"The network client has stopped"})));
            return;
        }
        curl_multi_wakeup(multi);
    }

    void cancel(std::shared_ptr<Transfer> t) {
        {
            std::lock_guard lock(mutex);
            cancels.push_back(std::move(t));
        }
        curl_multi_wakeup(multi);
    }

    static void finish(Transfer& t, HttpResult<HttpResponse> result) {
        if (!t.complete) return;
        auto complete = std::move(t.complete);
        t.complete = nullptr;
        t.on_head = nullptr;
        t.on_chunk = nullptr;
        complete(std::move(result));
    }

    bool configure(Transfer& t) {
        t.easy = curl_easy_init();
        if (!t.easy) return false;
        CURL* e = t.easy;
        const auto& r = t.request;
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
        curl_easy_setopt(e, CURLOPT_USERAGENT, settings.user_agent.c_str());
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
        curl_easy_setopt(e, CURLOPT_NOPROXY, no_proxy.c_str());
        if (!settings.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_file.c_str());
        const char* protocols = settings.https_only ? "https" : "http,https";
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        // NOTE: redirects are followed here, not by curl: curl keeps a named method (PUT,
        // DELETE) on every hop.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header_line);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body_bytes);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

        // NOTE: giving curl a body makes the request a POST; every other method is named
        // explicitly after it, so a GET with a body still goes out as GET.
        if (r.body) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
        } else if (r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
        }
        if (r.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (r.method == "GET" && !r.body) {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (r.method != "POST") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        if (t.redirects == 0) {
            auto parsed = parse_url(r.url.c_str());
            if (parsed) t.origin = parsed->origin;
        }
        t.max_body = r.max_body.value_or(t.streaming ? UINT64_MAX : settings.max_answer_bytes);

        auto add = [&t](const std::string& line) { t.header_list = curl_slist_append(t.header_list, line.c_str()); };
        for (const auto& [k, v] : settings.default_headers) add(k + ": " + v);
        for (const auto& [k, v] : r.headers) add(k + ": " + v);
        add("Expect:");  // no 100-continue round trip for small bodies
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
        return true;
    }

    // The client's thread: each round takes what was asked for, lets curl work, hands over what
    // finished and ends what went quiet, then sleeps until there is more to do.
    void loop() {
        while (take_requests()) {
            resume_paused();
            int running = 0;
            curl_multi_perform(multi, &running);
            collect_finished();
            if (auto wait = expire_idle()) sleep_for(*wait);
        }
        end_all();
    }

    // Starts the transfers submitted since the last round and ends those cancelled; false once
    // the client is stopping.
    bool take_requests() {
        std::deque<std::shared_ptr<Transfer>> fresh;
        std::vector<std::shared_ptr<Transfer>> to_cancel;
        bool stop;
        {
            std::lock_guard lock(mutex);
            fresh.swap(incoming);
            to_cancel.swap(cancels);
            stop = stopping;
        }
        for (auto& t : fresh) start(t);
        for (auto& t : to_cancel) {
            // Not active: cancelled before the loop picked it up, or already finished.
            if (t->easy && active.contains(t->easy)) remove(*t);
            finish(*t, std::unexpected(simple_failure(TransportFailure::Stage::cancelled, t->head_delivered,
                                                      {"Request cancelled"})));
        }
        return !stop;
    }

    void start(const std::shared_ptr<Transfer>& t) {
        if (!configure(*t)) {
            finish(*t, std::unexpected(simple_failure(TransportFailure::Stage::building, false,
                                                      {"Can't initialise the network client"})));
            return;
        }
        t->idle = t->request.idle_timeout.value_or(settings.exchange_idle_timeout);
        if (t->valve) {
            std::lock_guard valve_lock(t->valve->mutex_);
            t->valve->wake_ = [weak = weak_from_this()] {
                if (auto self = weak.lock()) curl_multi_wakeup(self->multi);
            };
        }
        add(t);
    }

    // Paused streams whose reader made room go on; their idle limit starts afresh.
    void resume_paused() {
        for (auto& [easy, t] : std::map<CURL*, std::shared_ptr<Transfer>>(active)) {
            if (!t->paused || (t->valve && t->valve->is_shut())) continue;
            t->paused = false;
            t->last_activity = Clock::now();
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
    }

    // Answers the transfers curl has finished, or sends on the request a redirect named.
    void collect_finished() {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = active.find(msg->easy_handle);
            if (it == active.end()) continue;
            auto t = it->second;
            CURLcode code = msg->data.result;
            remove(*t);
            if (code == CURLE_OK && t->next) {
                follow(t);
            } else if (code == CURLE_OK) {
                t->finalize_head();
                finish(*t, HttpResponse{t->head, std::move(t->body)});
            } else {
                finish(*t, std::unexpected(failure_from_code(*t, code)));
            }
        }
    }

    // Ends the transfers that received nothing for their idle limit. Returns how long the thread
    // may sleep before the next limit falls due, or nothing when one was ended: the next round
    // then comes at once.
    std::optional<std::chrono::milliseconds> expire_idle() {
        auto now = Clock::now();
        auto wait = active.empty() ? std::chrono::milliseconds(INT_MAX) : std::chrono::milliseconds(1000);
        std::vector<std::shared_ptr<Transfer>> idle_out;
        for (auto& [easy, t] : active) {
            if (t->idle.count() <= 0 || t->paused) continue;
            auto deadline = t->last_activity + t->idle;
            if (deadline <= now) {
                idle_out.push_back(t);
            } else {
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
        }
        for (auto& t : idle_out) {
            remove(*t);
            TransportFailure f = simple_failure(
                t->head_delivered ? TransportFailure::Stage::receiving : TransportFailure::Stage::sending,
                t->head_delivered,
                {"Operation timed out", "No data received for " + std::to_string(t->idle.count()) + " ms"});
            f.timed_out = true;
            f.idle = true;
            f.curl_code = CURLE_OPERATION_TIMEDOUT;
            finish(*t, std::unexpected(std::move(f)));
        }
        if (!idle_out.empty()) return std::nullopt;
        return wait;
    }

    // With nothing to do the thread sleeps until curl_multi_wakeup (a new transfer, a cancel,
    // the stop); curl shortens the wait itself for its own timers.
    void sleep_for(std::chrono::milliseconds wait) {
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(wait.count(), 1, INT_MAX)), nullptr);
    }

    // Stopping: whatever still runs or waits ends as cancelled.
    void end_all() {
        std::deque<std::shared_ptr<Transfer>> left;
        {
            std::lock_guard lock(mutex);
            left.swap(incoming);
        }
        for (auto& [easy, t] : std::map<CURL*, std::shared_ptr<Transfer>>(active)) {
            remove(*t);
            left.push_back(t);
        }
        for (auto& t : left)
            finish(*t, std::unexpected(simple_failure(TransportFailure::Stage::cancelled, t->head_delivered,
                                                      {"The network client has stopped"})));
    }

    void add(const std::shared_ptr<Transfer>& t) {
        t->last_activity = Clock::now();
        curl_multi_add_handle(multi, t->easy);
        active.emplace(t->easy, t);
    }

    void remove(Transfer& t) {
        curl_multi_remove_handle(multi, t.easy);
        active.erase(t.easy);
    }

    // Sends the request a redirect named, on a fresh handle (the connection is kept by the
    // multi handle's cache).
    void follow(const std::shared_ptr<Transfer>& t) {
        curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        curl_slist_free_all(t->header_list);
        t->header_list = nullptr;
        t->request = std::move(*t->next);
        t->next.reset();
        ++t->redirects;
        t->head = {};
        t->location.clear();
        t->errbuf[0] = '\0';
        if (!configure(*t)) {
            finish(*t, std::unexpected(simple_failure(TransportFailure::Stage::building, false,
                                                      {"Can't initialise the network client"})));
            return;
        }
        add(t);
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            stopping = true;
        }
        curl_multi_wakeup(multi);
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }
};

namespace {

std::once_flag curl_global_once;

// Starts `transfer` and completes the awaiting coroutine with its result. The coroutine's
// cancellation slot, when connected, removes the transfer.
// NOTE: deliberately not a coroutine: g++ 12 mishandles by-value parameters of a coroutine
// awaited in a `co_return co_await` (they were released twice); the initiation is handed to
// asio as it is.
template <class Result, class Convert>
asio::awaitable<Result> start_transfer(std::shared_ptr<HttpClient::Impl> impl, std::shared_ptr<Transfer> transfer,
                                       Convert convert) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result)>(
        [impl, transfer, convert](auto handler) mutable {
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto ex = asio::get_associated_executor(handler);
            using Handler = decltype(handler);
            auto shared = std::make_shared<std::optional<Handler>>(std::move(handler));
            transfer->complete = [shared, ex, slot, convert](HttpResult<HttpResponse> result) mutable {
                asio::post(ex, [shared, slot, convert, result = std::move(result)]() mutable {
                    if (slot.is_connected()) slot.clear();
                    auto h = std::move(**shared);
                    shared->reset();
                    std::move(h)(convert(std::move(result)));
                });
            };
            if (slot.is_connected()) {
                std::weak_ptr<HttpClient::Impl> weak_impl = impl;
                std::weak_ptr<Transfer> weak_transfer = transfer;
                slot.assign([weak_impl, weak_transfer](asio::cancellation_type) {
                    auto i = weak_impl.lock();
                    auto t = weak_transfer.lock();
                    if (i && t) i->cancel(t);
                });
            }
            impl->submit(transfer);
        },
        asio::use_awaitable);
}

}  // namespace

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientSettings settings) {
    std::call_once(curl_global_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto impl = std::make_shared<Impl>();
    impl->settings = std::move(settings);
    impl->multi = curl_multi_init();
    if (!impl->multi) return std::unexpected(std::string("curl_multi_init failed"));
    // The thread keeps the client's state alive until its loop has ended.
    impl->thread = std::thread([self = impl] { self->loop(); });
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpClient::~HttpClient() { shutdown(); }

void HttpClient::shutdown() { impl_->stop(); }

const HttpClientSettings& HttpClient::settings() const { return impl_->settings; }

asio::awaitable<HttpResult<HttpResponse>> HttpClient::send(HttpRequest request) {
    auto t = std::make_shared<Transfer>();
    t->request = std::move(request);
    return start_transfer<HttpResult<HttpResponse>>(impl_, t, [](HttpResult<HttpResponse> r) { return r; });
}

void StreamValve::open() {
    shut_.store(false, std::memory_order_release);
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (wake) wake();
}

asio::awaitable<HttpResult<HttpHead>> HttpClient::stream(HttpRequest request, HeadSink on_head, ChunkSink on_chunk,
                                                         std::shared_ptr<StreamValve> valve) {
    auto t = std::make_shared<Transfer>();
    t->valve = std::move(valve);
    t->request = std::move(request);
    if (!t->request.idle_timeout) t->request.idle_timeout = std::chrono::milliseconds(0);
    t->streaming = true;
    t->on_head = std::move(on_head);
    t->on_chunk = std::move(on_chunk);
    return start_transfer<HttpResult<HttpHead>>(impl_, t, [](HttpResult<HttpResponse> r) -> HttpResult<HttpHead> {
        if (!r) return std::unexpected(std::move(r).error());
        return std::move(r->head);
    });
}

}  // namespace korimel

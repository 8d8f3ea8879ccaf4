// The HTTP client against an in-process loopback server: headers, streams, idle limits and
// cancellation.
#include <gtest/gtest.h>

#include <httplib.h>
#include <algorithm>
#include <atomic>

#include <asio/experimental/awaitable_operators.hpp>

#include "korimel/api/http_client.hpp"
#include "korimel/api/request.hpp"
#include "support.hpp"
#include "support/eventually.hpp"
#include "support/hang_limit.hpp"

using namespace korimel;
using namespace service_test;
using namespace std::chrono_literals;

namespace {

class LocalServer {
public:
    LocalServer() {
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~LocalServer() {
        stopping = true;
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    httplib::Server server;
    std::atomic<bool> stopping{false};
    int port = 0;
    std::thread thread;
};

// The exchange's idle limit: past the hang limit, so that only the test that waits for it sees
// it run out.
std::shared_ptr<HttpClient> client(std::chrono::milliseconds idle = korimel::testing::beyond_hang_limit()) {
    auto base = validate_base_url("http://localhost", kApiUrlVariable, kApiLabel).value();
    auto settings = http_client_settings("9.9.9", base).value();
    settings.exchange_idle_timeout = idle;
    return HttpClient::create(settings).value();
}

// A request whose answer is kept: the parameters are the coroutine's own, not a lambda's.
asio::awaitable<void> send_and_note(std::shared_ptr<HttpClient> http, HttpRequest req, std::atomic<bool>* answered) {
    (void)co_await http->send(std::move(req));
    *answered = true;
}

}  // namespace

TEST(HttpClient, SendsTheProgramsHeadersAndBearerOnlyWhenGiven) {
    LocalServer local;
    httplib::Headers seen;
    std::string seen_body;
    local.server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req.headers;
        seen_body = req.body;
        res.set_content(R"({"ok":true})", "application/json");
    });
    runtime::Runtime rt{2, 1};
    ServiceConnection conn{validate_base_url(local.url(""), kApiUrlVariable, kApiLabel).value(), client()};
    auto answer =
        run(rt, send_api_request(conn, "POST", "/echo", std::string("tok"), nlohmann::json{{"b", 1}, {"a", 2}}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, (nlohmann::json{{"ok", true}}));
    auto header = [&](const char* name) {
        auto it = seen.find(name);
        return it == seen.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(header("User-Agent"), "Korimel-Desktop/9.9.9");
    EXPECT_EQ(header("X-Korimel-App-Version"), "9.9.9");
    EXPECT_EQ(header("Accept"), "application/json");
    EXPECT_EQ(header("Authorization"), "Bearer tok");
    EXPECT_EQ(header("Content-Type"), "application/json");
    EXPECT_EQ(seen_body, R"({"a":2,"b":1})");

    answer = run(rt, send_api_request(conn, "POST", "/echo", std::nullopt, std::nullopt));
    EXPECT_EQ(header("Authorization"), "<none>");
    // A token that would split the header block is never sent.
    auto bad = run(rt, send_api_request(conn, "POST", "/echo", std::string("t\r\nX-Evil: 1"), std::nullopt));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::internal);
}

// Each request as the server received it, in order.
struct Seen {
    std::string method, path, body, content_type;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) { *os << s.method << " " << s.path << " [" << s.body << "]"; }

// A redirect within the origin keeps the method only where that cannot act twice or on what
// nobody named: 303 becomes a GET without the body; 301 and 302 of anything but GET and HEAD
// are answered as they are; 307 and 308 keep method and body, so a body refuses them.
TEST(HttpClient, RedirectsKeepTheMethodOnlyWhereItIsSafe) {
    LocalServer local;
    std::mutex mutex;
    std::vector<Seen> seen;
    auto handle = [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            seen.push_back({req.method, req.path, req.body, req.get_header_value("Content-Type")});
        }
        if (req.path.starts_with("/from/")) {
            res.set_redirect("/to", std::stoi(req.path.substr(6)));
            res.set_content("moved", "text/plain");
        } else {
            res.set_content("arrived", "text/plain");
        }
    };
    for (const char* path : {R"(/from/\d+)", "/to"}) {
        local.server.Get(path, handle);
        local.server.Post(path, handle);
        local.server.Put(path, handle);
        local.server.Patch(path, handle);
        local.server.Delete(path, handle);
    }
    runtime::Runtime rt{2, 1};
    auto http = client();

    struct Case {
        std::string method;
        std::optional<std::string> body;
        int code;
        std::vector<Seen> expected;  // empty: the redirect is refused
        int status;                  // of the response
        std::string answer;
    };
    const std::string body = R"({"name":"x"})";
    const std::string json = "application/json";
    const Case cases[] = {
        {"DELETE", std::nullopt, 303, {{"DELETE", "/from/303", "", ""}, {"GET", "/to", "", ""}}, 200, "arrived"},
        {"PUT", body, 303, {{"PUT", "/from/303", body, json}, {"GET", "/to", "", ""}}, 200, "arrived"},
        {"POST", body, 303, {{"POST", "/from/303", body, json}, {"GET", "/to", "", ""}}, 200, "arrived"},
        {"PATCH", body, 301, {{"PATCH", "/from/301", body, json}}, 301, "moved"},
        {"DELETE", std::nullopt, 302, {{"DELETE", "/from/302", "", ""}}, 302, "moved"},
        {"POST", body, 302, {{"POST", "/from/302", body, json}}, 302, "moved"},
        {"GET", std::nullopt, 301, {{"GET", "/from/301", "", ""}, {"GET", "/to", "", ""}}, 200, "arrived"},
        {"HEAD", std::nullopt, 302, {{"HEAD", "/from/302", "", ""}, {"HEAD", "/to", "", ""}}, 200, ""},
        {"DELETE", std::nullopt, 307, {{"DELETE", "/from/307", "", ""}, {"DELETE", "/to", "", ""}}, 200, "arrived"},
        {"PUT", body, 308, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " answered " + std::to_string(c.code));
        {
            std::lock_guard lock(mutex);
            seen.clear();
        }
        HttpRequest req;
        req.method = c.method;
        req.url = local.url("/from/" + std::to_string(c.code));
        req.body = c.body;
        if (c.body) req.headers.emplace_back("Content-Type", json);
        auto answer = run(rt, http->send(req));
        std::lock_guard lock(mutex);
        if (c.expected.empty()) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().stage, TransportFailure::Stage::redirect);
            EXPECT_EQ(seen, (std::vector<Seen>{{c.method, "/from/" + std::to_string(c.code), *c.body, json}}));
            continue;
        }
        ASSERT_TRUE(answer) << answer.error().causes.front();
        EXPECT_EQ(answer->head.status, c.status);
        EXPECT_EQ(answer->body, c.answer);
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(HttpClient, StreamDeliversHeadThenChunksAsTheyArrive) {
    LocalServer local;
    local.server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Stream", "yes");
        res.set_chunked_content_provider("text/event-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) {
                sink.done();
                return true;
            }
            sink.write("data: one\n\n", 11);
            std::this_thread::sleep_for(100ms);
            sink.write("data: two\n\n", 11);
            return true;
        });
    });
    runtime::Runtime rt{2, 1};
    auto http = client();
    std::vector<std::string> chunks;
    std::optional<HttpHead> head;
    bool head_before_chunk = false;
    HttpRequest req;
    req.url = local.url("/events");
    auto result = run(rt, http->stream(
                              req, [&](const HttpHead& h) { head = h; },
                              [&](std::string_view c) {
                                  head_before_chunk = head.has_value();
                                  chunks.emplace_back(c);
                                  return true;
                              }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("x-stream"), "yes");
    EXPECT_TRUE(head_before_chunk);
    std::string all;
    for (auto& c : chunks) all += c;
    EXPECT_EQ(all, "data: one\n\ndata: two\n\n");
    EXPECT_GE(chunks.size(), 2u);
}

// A shut valve holds the transfer with the chunk unread, for longer than the idle limit, and
// the stream goes on where it stopped once the valve opens.
TEST(HttpClient, AShutValveHoldsTheStreamWithoutTheIdleLimitRunning) {
    LocalServer local;
    local.server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) {
                sink.done();
                return true;
            }
            sink.write("one\n", 4);
            std::this_thread::sleep_for(50ms);
            sink.write("two\n", 4);
            return true;
        });
    });
    runtime::Runtime rt{2, 1};
    auto http = client();
    auto valve = std::make_shared<StreamValve>();
    auto opened = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex;
    std::string all;
    bool held = true;
    std::thread opener;
    HttpRequest req;
    req.url = local.url("/events");
    req.idle_timeout = 200ms;
    auto result = run(rt, http->stream(
                              req, {},
                              [&](std::string_view c) {
                                  std::lock_guard lock(mutex);
                                  if (!all.empty()) held = held && opened->load();
                                  all += c;
                                  if (!opener.joinable()) {
                                      valve->shut();
                                      opener = std::thread([valve, opened] {
                                          std::this_thread::sleep_for(600ms);
                                          opened->store(true);
                                          valve->open();
                                      });
                                  }
                                  return true;
                              },
                              valve));
    opener.join();
    ASSERT_TRUE(result) << (result ? "" : result.error().causes.front());
    EXPECT_EQ(all, "one\ntwo\n");
    EXPECT_TRUE(held);  // nothing more came while the valve was shut
}

TEST(HttpClient, StreamIdleLimitAndCancellationEndWithinMilliseconds) {
    LocalServer local;
    local.server.Get("/quiet", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) sink.write(":\n", 2);
            // Then silence until the server stops.
            while (!local.stopping) std::this_thread::sleep_for(10ms);
            return false;
        });
    });
    runtime::Runtime rt{2, 1};
    auto http = client();

    HttpRequest req;
    req.url = local.url("/quiet");
    req.idle_timeout = 200ms;
    auto idle = run(rt, http->stream(req, {}, [](std::string_view) { return true; }));
    ASSERT_FALSE(idle);
    EXPECT_TRUE(idle.error().idle);
    EXPECT_TRUE(idle.error().head_received);

    // Cancelled by a timer racing the stream: the stream loses within milliseconds of the 150 ms
    // timer, not half a second or more later (the silent stream itself never ends). The control,
    // run in turn with each race, races the same timer against a wait that asio cancels at once;
    // the quickest of a few of each is compared: a loaded machine may hold any one of them back
    // for a while, hardly all.
    using namespace asio::experimental::awaitable_operators;
    req.idle_timeout = std::chrono::milliseconds(0);
    auto raced = [](std::shared_ptr<HttpClient> http, HttpRequest req) -> asio::awaitable<bool> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 150ms);
        auto winner = co_await (http->stream(req, {}, [](std::string_view) { return true; }) ||
                                timer.async_wait(asio::use_awaitable));
        co_return winner.index() == 1;
    };
    auto control = []() -> asio::awaitable<bool> {
        const auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex, 150ms), never(ex, std::chrono::hours(1));
        auto winner = co_await (never.async_wait(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
        co_return winner.index() == 1;
    };
    auto quickest = std::chrono::steady_clock::duration::max(), quickest_control = quickest;
    for (int i = 0; i < 5; ++i) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(run(rt, control()));
        quickest_control = std::min(quickest_control, std::chrono::steady_clock::now() - started);
        started = std::chrono::steady_clock::now();
        EXPECT_TRUE(run(rt, raced(http, req)));
        quickest = std::min(quickest, std::chrono::steady_clock::now() - started);
    }
    EXPECT_LT(quickest, 2 * quickest_control);
}

TEST(HttpClient, ExchangeWithNoByteForTheLimitTimesOut) {
    LocalServer local;
    local.server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        while (!local.stopping) std::this_thread::sleep_for(10ms);
        res.status = 200;
    });
    runtime::Runtime rt{2, 1};
    auto http = client(250ms);
    HttpRequest req;
    req.url = local.url("/stall");
    auto answer = run(rt, http->send(req));
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().timed_out);
    EXPECT_EQ(api_transport_error(answer.error()).message, "The Korimel API did not respond in time.");
}

// The program's exit: the runtime stops with a request still in flight. Ending the client then
// joins its thread; the cancelled answer goes to the stopped context and is dropped with it, so
// nothing reaches a context that is already gone (the sanitizer run would see that).
TEST(HttpClient, ShutdownWithARequestInFlightEndsTheThreadAndRunsNothingOnTheStoppedRuntime) {
    LocalServer local;
    std::atomic<bool> reached{false};
    local.server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        reached = true;
        while (!local.stopping) std::this_thread::sleep_for(10ms);
        res.status = 200;
    });
    std::atomic<bool> answered{false};
    auto http = client();
    {
        runtime::Runtime rt{2, 1};
        HttpRequest req;
        req.url = local.url("/stall");
        asio::co_spawn(rt.executor(), send_and_note(http, req, &answered), asio::detached);
        ASSERT_TRUE(korimel::testing::eventually([&] { return reached.load(); }));
        rt.shutdown();
        http->shutdown();
    }
    EXPECT_FALSE(answered);
}

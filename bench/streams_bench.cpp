// Run-event stream benchmark against a running stand-in service:
//   1. throughput: frames per second through one stream into a channel;
//   2. latency: from the stand-in writing an event to the channel receiving its frame, with the
//      stand-in writing 1,000 events per second (both read the same monotonic clock).
//
//   korimel-bench-streams BASE_URL EMAIL PASSWORD [FRAMES] [LATENCY_EVENTS]
#include <httplib.h>
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <vector>

#include "korimel/api/request.hpp"
#include "korimel/api/url.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/stream/run_events.hpp"
#include "platform/credentials.hpp"
#include "runtime/runtime.hpp"

using namespace korimel;
using Json = nlohmann::json;

namespace {

std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class CountingChannel : public Channel {
public:
    bool send(const nlohmann::ordered_json& message) override {
        auto now = monotonic_ns();
        ++frames;
        if (stamped) {
            const auto& data = message["data"].get_ref<const std::string&>();
            latencies_ns.push_back(now - std::stoll(data));
        }
        return true;
    }
    bool stamped = false;
    std::atomic<std::uint64_t> frames{0};
    std::vector<std::int64_t> latencies_ns;  // written by one stream's callbacks only
};

template <class T>
T run(runtime::Runtime& rt, asio::awaitable<T> task) {
    return asio::co_spawn(rt.executor(), std::move(task), asio::use_future).get();
}

double percentile(std::vector<std::int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return static_cast<double>(v[i]) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BASE_URL EMAIL PASSWORD [FRAMES] [LATENCY_EVENTS]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const int frames = argc > 4 ? std::atoi(argv[4]) : 200000;
    const int latency_events = argc > 5 ? std::atoi(argv[5]) : 10000;

    auto base = validate_base_url(url, kApiUrlVariable, kApiLabel);
    if (!base) return std::fprintf(stderr, "%s\n", base.error().c_str()), 1;
    runtime::Runtime rt(2, 1);
    auto client = make_http_client("bench", *base);
    if (!client) return 1;
    auto credentials = std::make_shared<platform::MemoryCredentialStore>();
    auto session = std::make_shared<SessionStore>(ServiceConnection{*base, *client}, credentials, [] {});
    auto login = run(rt, send_api_request(session->connection(), "POST", "/auth/login", std::nullopt,
                                          Json{{"email", argv[2]}, {"password", argv[3]}}));
    auto tokens = login ? parse_token_response(login->body) : std::unexpected(login.error());
    if (!tokens) return std::fprintf(stderr, "sign-in failed\n"), 1;
    credentials->put(session->refresh_token_account(), tokens->refresh);
    session->set_signed_in_for_tests(
        Account{"bench", argv[2], "user"},
        AccessToken{tokens->access, access_token_expiry(tokens->access, unix_now_secs(), 600)});

    auto port = std::stoi(url.substr(url.rfind(':') + 1));
    httplib::Client control("127.0.0.1", port);
    auto script_run = [&](const Json& generate) {
        auto res = control.Post("/_standin/runs", Json{{"script", Json::array({{{"generate", generate}}})}}.dump(),
                                "application/json");
        return Json::parse(res->body)["runId"].get<std::string>();
    };

    // 1. Throughput.
    {
        auto run_id = script_run({{"count", frames}, {"perSecond", 0}, {"dataBytes", 64}});
        auto channel = std::make_shared<CountingChannel>();
        auto start = std::chrono::steady_clock::now();
        auto end = run(rt, stream::stream_run_events(session, run_id, std::nullopt, channel));
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("throughput: %llu frames (64-byte data) in %.3f s = %.0f frames/s (%s)\n",
                    static_cast<unsigned long long>(channel->frames.load()), secs,
                    static_cast<double>(channel->frames.load()) / secs,
                    end ? std::string(stream::wire_name(*end)).c_str() : end.error().message.c_str());
    }
    // 2. Latency at 1,000 events per second.
    {
        auto run_id = script_run({{"count", latency_events}, {"perSecond", 1000}, {"dataBytes", 24}, {"stamp", true}});
        auto channel = std::make_shared<CountingChannel>();
        channel->stamped = true;
        auto end = run(rt, stream::stream_run_events(session, run_id, std::nullopt, channel));
        std::printf("latency at 1000 events/s over %zu events: p50 %.3f ms, p99 %.3f ms, max %.3f ms (%s)\n",
                    channel->latencies_ns.size(), percentile(channel->latencies_ns, 0.50),
                    percentile(channel->latencies_ns, 0.99), percentile(channel->latencies_ns, 1.0),
                    end ? std::string(stream::wire_name(*end)).c_str() : end.error().message.c_str());
    }
    (*client)->shutdown();
    rt.shutdown();
    return 0;
}

#include "support.hpp"

#include <stdexcept>
#include <thread>

#include "korimel/api/request.hpp"
#include "korimel/api/url.hpp"
#include "support/invoke.hpp"

namespace streams_test {

// Puts the account argument, email and password joined by a colon, before any extra arguments. The
// lambda runs in the initializer, so the list is complete before the base class receives it.
StandinProcess::StandinProcess(std::vector<std::string> extra_args)
    : StandinService([&] {
          std::vector<std::string> args = {"--account", std::string(kEmail) + ":" + kPassword};
          args.insert(args.end(), extra_args.begin(), extra_args.end());
          return args;
      }()) {}

// Polls through eventually until the channel exists and holds at least count messages. A channel
// not yet opened counts as not there yet.
bool wait_for_messages(const FakeAppHandle& app, const std::string& id, std::size_t count) {
    return korimel::testing::eventually([&] {
        auto channel = app.channel_for(id);
        return channel && channel->messages().size() >= count;
    });
}

// Each failing step throws, so a test never runs with a half-built state. The session store's
// callback holds its own copy of the app pointer and emits the session-expired event on it.
Harness::Harness(const StandinProcess& standin, std::chrono::milliseconds exchange_idle) : standin_(standin) {
    auto base = korimel::validate_base_url(standin.base_url(), korimel::kApiUrlVariable, korimel::kApiLabel);
    if (!base) throw std::runtime_error(base.error());
    auto settings = korimel::http_client_settings(KORIMEL_VERSION, *base);
    if (!settings) throw std::runtime_error(settings.error().message);
    // Set before create, so the client is built with this idle limit.
    settings->exchange_idle_timeout = exchange_idle;
    auto client = korimel::HttpClient::create(*settings);
    if (!client) throw std::runtime_error(client.error());
    session = std::make_shared<korimel::SessionStore>(korimel::ServiceConnection{*base, *client}, credentials,
                                                      [app = app] { app->emit("korimel://session-expired", nullptr); });
    ko->runtime = &runtime;
    ko->app = app;
    ko->api_base = base->text;
    ko->http = *client;
    ko->session = session;
}

// Aborts the streams before shutting down the client, and stops the runtime last.
Harness::~Harness() {
    ko->streams.abort_all();
    if (ko->http) ko->http->shutdown();
    runtime.shutdown();
}

// Logs in through the API and stores the refresh token under the session's account key. It then
// marks the session signed in, with an access token whose expiry access_token_expiry derives from
// the token and the current time.
void Harness::sign_in() {
    auto answer = run(korimel::send_api_request(session->connection(), "POST", "/auth/login", std::nullopt,
                                                Json{{"email", kEmail}, {"password", kPassword}}));
    if (!answer || answer->status != 200) throw std::runtime_error("sign-in failed");
    auto tokens = korimel::parse_token_response(answer->body);
    if (!tokens) throw std::runtime_error("sign-in answered no tokens");
    credentials->put(session->refresh_token_account(), tokens->refresh);
    auto expiry = korimel::access_token_expiry(tokens->access, korimel::unix_now_secs(), 600);
    session->set_signed_in_for_tests(korimel::Account{"usr", kEmail, "user"},
                                     korimel::AccessToken{tokens->access, expiry});
}

// dispatch and call both go through the checked helpers, so each answer is held to the command's
// declared form. The context names the main window; call waits for the answer within the hang
// limit.
std::future<korimel::commands::Answer> Harness::dispatch(const std::string& name, Json args) {
    auto future = korimel::testing::dispatch_checked(dispatcher, name, std::move(args),
                                                     korimel::commands::Context{app, nullptr, ko, &runtime, "main"});
    if (!future) throw std::runtime_error("no such command " + name);
    return std::move(*future);
}

korimel::commands::Answer Harness::call(const std::string& name, Json args) {
    auto answer = korimel::testing::invoke(dispatcher, name, std::move(args),
                                           korimel::commands::Context{app, nullptr, ko, &runtime, "main"});
    if (!answer) throw std::runtime_error("no such command " + name);
    return *answer;
}

}  // namespace streams_test

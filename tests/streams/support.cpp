#include "support.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "korimel/api/request.hpp"
#include "korimel/api/url.hpp"
#include "support/invoke.hpp"

extern char** environ;

namespace streams_test {

namespace {

std::string standin_binary() {
    const char* dir = std::getenv("KORIMEL_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/korimel-standin-service";
}

}  // namespace

StandinProcess::StandinProcess(std::vector<std::string> extra_args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {standin_binary(), "--port", "0", "--account",
                                     std::string(kEmail) + ":" + kPassword};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    // The first line names the address; later output (its log) goes to a pipe nobody reads,
    // so keep draining it on a thread of its own.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    const std::string marker = "listening on ";
    if (line.rfind(marker, 0) != 0) {
        close(out[0]);
        throw std::runtime_error("the stand-in did not start: " + line);
    }
    base_url_ = line.substr(marker.size());
    port_ = std::stoi(base_url_.substr(base_url_.rfind(':') + 1));
    std::thread([fd = out[0]] {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
    }).detach();
}

StandinProcess::~StandinProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

httplib::Client StandinProcess::control() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30, 0);
    return client;
}

Json StandinProcess::post(const std::string& path, const Json& body) const {
    auto res = control().Post(path.c_str(), body.dump(), "application/json");
    if (!res) throw std::runtime_error("stand-in unreachable");
    return res->body.empty() ? Json() : Json::parse(res->body);
}

Json StandinProcess::get(const std::string& path) const {
    auto res = control().Get(path.c_str());
    if (!res) throw std::runtime_error("stand-in unreachable");
    return Json::parse(res->body);
}

int StandinProcess::count(const std::string& request) const {
    auto counts = get("/_standin/requests")["counts"];
    return counts.contains(request) ? counts[request].get<int>() : 0;
}

int StandinProcess::service_requests() const {
    int n = 0;
    for (const auto& [request, count] : get("/_standin/requests")["counts"].items())
        if (request.find(" /_standin/") == std::string::npos) n += count.get<int>();
    return n;
}

bool wait_for_messages(const FakeAppHandle& app, const std::string& id, std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
        if (auto channel = app.channel_for(id); channel && channel->messages().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Harness::Harness(const StandinProcess& standin) : standin_(standin) {
    auto base = korimel::validate_base_url(standin.base_url(), korimel::kApiUrlVariable, korimel::kApiLabel);
    if (!base) throw std::runtime_error(base.error());
    auto client = korimel::make_http_client("0.1.77", *base);
    if (!client) throw std::runtime_error(client.error().message);
    session = std::make_shared<korimel::SessionStore>(korimel::ServiceConnection{*base, *client}, credentials,
                                                      [app = app] { app->emit("korimel://session-expired", nullptr); });
    ko->runtime = &runtime;
    ko->app = app;
    ko->api_base = base->text;
    ko->http = *client;
    ko->session = session;
}

Harness::~Harness() {
    ko->streams.abort_all();
    if (ko->http) ko->http->shutdown();
    runtime.shutdown();
}

void Harness::sign_in() {
    auto answer = run(korimel::send_api_request(session->connection(), "POST", "/auth/login", std::nullopt,
                                                Json{{"email", kEmail}, {"password", kPassword}}));
    if (!answer || answer->status != 200) throw std::runtime_error("sign-in failed");
    auto tokens = korimel::parse_token_response(answer->body);
    if (!tokens) throw std::runtime_error("sign-in answered no tokens");
    credentials->put(session->refresh_token_account(), tokens->refresh);
    auto expiry = korimel::access_token_expiry(tokens->access, korimel::unix_now_secs(), 600);
    session->set_signed_in_for_tests(korimel::Account{"usr", kEmail, "user"}, korimel::AccessToken{tokens->access, expiry});
}

std::future<korimel::commands::Answer> Harness::dispatch(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<korimel::commands::Answer>>();
    auto future = promise->get_future();
    korimel::commands::Context ctx{app, nullptr, ko, &runtime, "main"};
    if (!dispatcher.dispatch(name, std::move(args), std::move(ctx),
                             [promise](korimel::commands::Answer answer) { promise->set_value(std::move(answer)); }))
        throw std::runtime_error("no such command " + name);
    return future;
}

korimel::commands::Answer Harness::call(const std::string& name, Json args, std::chrono::seconds limit) {
    auto answer = korimel::testing::invoke(dispatcher, name, std::move(args),
                                           korimel::commands::Context{app, nullptr, ko, &runtime, "main"}, limit);
    if (!answer) throw std::runtime_error("no such command " + name);
    return *answer;
}

}  // namespace streams_test

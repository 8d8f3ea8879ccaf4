#include "support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runtime/log.hpp"

extern char** environ;

namespace service_test {

Child::Child(std::vector<std::string> argv, std::vector<std::string> extra_env, std::string stdin_text) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (auto& extra : extra_env) {
        auto name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env_text, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        env_text.push_back(extra);
    }
    std::vector<char*> env_ptrs, arg_ptrs;
    for (auto& e : env_text) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    for (auto& a : argv) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    int rc = posix_spawnp(&pid_, arg_ptrs[0], &actions, &attr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    close(in[0]);
    if (rc != 0) {
        close(out[0]);
        close(in[1]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    if (!stdin_text.empty()) (void)!write(in[1], stdin_text.data(), stdin_text.size());
    close(in[1]);
    out_fd_ = out[0];
    reader_ = std::thread([this] {
        char buf[4096];
        for (;;) {
            ssize_t n = read(out_fd_, buf, sizeof buf);
            if (n <= 0) break;
            std::lock_guard lock(mutex_);
            output_.append(buf, static_cast<std::size_t>(n));
        }
    });
}

Child::~Child() {
    stop();
    if (reader_.joinable()) reader_.join();
    if (out_fd_ >= 0) close(out_fd_);
}

std::string Child::wait_for_line(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            auto at = output_.find(text);
            if (at != std::string::npos) {
                auto start = output_.rfind('\n', at);
                start = start == std::string::npos ? 0 : start + 1;
                auto end = output_.find('\n', at);
                return output_.substr(start, end == std::string::npos ? std::string::npos : end - start);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

std::string Child::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

int Child::wait() {
    if (exited_ || pid_ <= 0) return status_;
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    status_ = status;
    return status_;
}

int Child::stop() {
    if (exited_ || pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    return wait();
}

namespace {
std::string standin_binary() {
    const char* dir = std::getenv("KORIMEL_BINARY_DIR");
    return std::string(dir ? dir : "build") + "/bin/korimel-standin-service";
}
}  // namespace

Standin::Standin(std::vector<std::string> extra_args) {
    std::vector<std::string> argv = {standin_binary(), "--port", "0", "--account",
                                     std::string(kEmail) + ":" + kPassword};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    child_ = std::make_unique<Child>(argv);
    auto line = child_->wait_for_line("listening on http://127.0.0.1:");
    if (line.empty()) throw std::runtime_error("the stand-in did not start: " + child_->output());
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
}

void Standin::switches(const nlohmann::json& body) {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post("/_standin/switches", body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 204);
}

int Standin::count(const std::string& method_and_path) {
    auto counts = get("/_standin/requests")["counts"];
    return counts.value(method_and_path, 0);
}

void Standin::reset_counts() { post("/_standin/requests/reset"); }

void Standin::post(const std::string& path) {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post(path.c_str(), "{}", "application/json");
    if (!r || r->status >= 300) throw std::runtime_error("control request failed: " + path);
}

nlohmann::json Standin::get(const std::string& path) {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Get(path.c_str());
    if (!r) throw std::runtime_error("control request failed: " + path);
    return nlohmann::json::parse(r->body);
}

std::string Standin::verification_code(const std::string& registration_id) {
    return get("/_standin/verification-code?registrationId=" + registration_id)["code"];
}

korimel::ServiceConnection connect(const std::string& base, std::chrono::milliseconds idle) {
    auto url = korimel::validate_base_url(base, korimel::kApiUrlVariable, korimel::kApiLabel);
    if (!url) throw std::runtime_error(url.error());
    auto settings = korimel::http_client_settings("1.2.3", *url);
    settings->exchange_idle_timeout = idle;
    settings->connect_timeout = std::chrono::milliseconds(2000);
    auto client = korimel::HttpClient::create(*settings);
    return korimel::ServiceConnection{*url, *client};
}

SessionFixture::SessionFixture(const std::string& base, korimel::SessionTiming timing, korimel::SessionStore::Clock clock,
                               std::chrono::milliseconds idle) {
    auto count = expired;
    session = std::make_shared<korimel::SessionStore>(connect(base, idle), store, [count] { ++*count; }, timing,
                                                      std::move(clock));
}

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex lines_mutex;
    std::vector<std::string> lines;
    bool active = true;
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(lines_mutex);
        if (active) lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { korimel::log::add_sink(sink_); }
LogCapture::~LogCapture() {
    std::lock_guard lock(sink_->lines_mutex);
    sink_->active = false;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
}

std::size_t LogCapture::count(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& l : lines())
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

namespace {
struct Keyring {
    std::unique_ptr<Child> bus;
    std::unique_ptr<Child> daemon;
    std::filesystem::path home;
    ~Keyring() {
        if (daemon) daemon->stop();
        if (bus) bus->stop();
        if (!home.empty()) std::filesystem::remove_all(home);
    }
};
std::unique_ptr<Keyring> keyring;
std::once_flag keyring_once;

bool name_owned(const std::string& address) {
    Child probe({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    probe.wait();
    return probe.output().find("boolean true") != std::string::npos;
}
}  // namespace

void ensure_private_keyring() {
    std::call_once(keyring_once, [] {
        auto k = std::make_unique<Keyring>();
        char tmpl[] = "/tmp/korimel-keyring-XXXXXX";
        k->home = mkdtemp(tmpl);
        // NOTE: a bus of our own, so that neither the desktop's keyring nor another test
        // binary's is touched, and the daemon's files live in a throw-away home.
        k->bus = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        auto address = k->bus->wait_for_line("unix:");
        if (address.empty()) throw std::runtime_error("dbus-daemon did not start: " + k->bus->output());
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + k->home.string(),
                                        "XDG_DATA_HOME=" + (k->home / "data").string(),
                                        "XDG_RUNTIME_DIR=" + k->home.string()};
        k->daemon = std::make_unique<Child>(
            std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
            "test-password");
        for (int i = 0; i < 200 && !name_owned(address); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        keyring = std::move(k);
    });
}

}  // namespace service_test

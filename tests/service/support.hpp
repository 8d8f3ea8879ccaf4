// Shared by the service tests: the stand-in service as a child process, a private Secret
// Service (dbus-daemon + gnome-keyring), and running coroutines to completion.
#pragma once

#include <httplib.h>
#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "korimel/api/request.hpp"
#include "korimel/auth/session.hpp"
#include "runtime/runtime.hpp"

namespace service_test {

// A child process with its standard output captured; ended by its pid.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> extra_env = {}, std::string stdin_text = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits until a line of output contains `text`; the line, or empty after `timeout`.
    std::string wait_for_line(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string output() const;
    // SIGTERM, then waits; SIGKILL after a second. The exit status.
    int stop();
    // Waits for the exit without signalling.
    int wait();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string output_;
    bool exited_ = false;
    int status_ = 0;
};

// The stand-in service on a free loopback port.
class Standin {
public:
    explicit Standin(std::vector<std::string> extra_args = {});
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    void switches(const nlohmann::json& body);
    int count(const std::string& method_and_path);
    void reset_counts();
    void post(const std::string& path);
    nlohmann::json get(const std::string& path);
    std::string verification_code(const std::string& registration_id);
    std::string log() const { return child_->output(); }
    // The first log line holding `text`, waiting for it a while; empty when none came.
    std::string wait_for_log(const std::string& text) { return child_->wait_for_line(text); }
    void stop() { child_->stop(); }

private:
    std::unique_ptr<Child> child_;
    int port_ = 0;
};

inline constexpr const char* kEmail = "artist@korimel.test";
inline constexpr const char* kPassword = "correct horse";

// Runs `task` on `runtime` and waits for its result.
template <class T>
T run(korimel::runtime::Runtime& runtime, asio::awaitable<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

// A connection to `base` with short waits, so failures show in well under a second.
korimel::ServiceConnection connect(const std::string& base, std::chrono::milliseconds idle = std::chrono::seconds(5));

// A session store on the stand-in with an in-memory credential store; counts expiry events.
struct SessionFixture {
    explicit SessionFixture(const std::string& base, korimel::SessionTiming timing = {},
                            korimel::SessionStore::Clock clock = &korimel::unix_now_secs,
                            std::chrono::milliseconds idle = std::chrono::seconds(5));
    std::shared_ptr<korimel::MemoryCredentialStore> store = std::make_shared<korimel::MemoryCredentialStore>();
    std::shared_ptr<std::atomic<int>> expired = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<korimel::SessionStore> session;
};

// Log lines of a target that tests read back.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    std::size_t count(const std::string& text) const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

// A private session bus with gnome-keyring serving the Secret Service, for this process.
// Started once, on first use; later uses share it.
void ensure_private_keyring();

}  // namespace service_test

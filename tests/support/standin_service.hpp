// A child process with its output captured, and the stand-in service started as one on a free
// loopback port. Shared by every test area that talks to the stand-in.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"

extern char** environ;

namespace korimel::testing {

// A child process whose standard output and error are captured together; ended by its pid.
class ChildProcess {
public:
    // `extra_env` entries ("NAME=value") replace inherited ones of the same name. `stdin_text`
    // is written to the child's standard input, which is then closed.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> extra_env = {}, std::string stdin_text = {}) {
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            throw std::runtime_error("pipe failed");
        }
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
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                std::lock_guard lock(mutex_);
                output_.append(buf, static_cast<std::size_t>(n));
            }
        });
    }

    ~ChildProcess() {
        stop();
        if (reader_.joinable()) reader_.join();
        if (out_fd_ >= 0) close(out_fd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until a line of output contains `text`; the line, or empty after the hang limit.
    std::string wait_for_line(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + hang_limit();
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

    // What was read of the output so far: the reader may still be behind a child that ended.
    std::string output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // The whole output, once everything that holds it (the child and what it left behind) closed
    // it. After wait(), this and not output() is all the child wrote.
    std::string output_to_end() {
        if (reader_.joinable()) reader_.join();
        return output();
    }

    // SIGTERM, then waits; SIGKILL after a second. The exit status.
    int stop() {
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

    // Waits for the exit without signalling.
    int wait() {
        if (exited_ || pid_ <= 0) return status_;
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        status_ = status;
        return status_;
    }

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

// The stand-in service on a free loopback port, with its test-only control routes at hand.
class StandinService {
public:
    using Json = nlohmann::json;

    // `extra_args` follow "--port 0" on the command line (accounts, token lifetimes, ...).
    explicit StandinService(std::vector<std::string> extra_args = {}) {
        std::vector<std::string> argv = {binary(), "--port", "0"};
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        child_ = std::make_unique<ChildProcess>(argv);
        const std::string marker = "listening on ";
        auto line = child_->wait_for_line(marker + "http://127.0.0.1:");
        if (line.empty()) throw std::runtime_error("the stand-in did not start: " + child_->output());
        base_url_ = line.substr(line.find(marker) + marker.size());
        port_ = std::stoi(base_url_.substr(base_url_.rfind(':') + 1));
    }

    const std::string& base_url() const { return base_url_; }
    int port() const { return port_; }

    // A client for the control routes; its reads wait long enough for a held answer.
    httplib::Client control() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(30, 0);
        return client;
    }

    // The answer's body (null when empty); throws when the service cannot be reached or refuses.
    Json post(const std::string& path, const Json& body = Json::object()) const {
        auto res = control().Post(path.c_str(), body.dump(), "application/json");
        if (!res) throw std::runtime_error("stand-in unreachable: POST " + path);
        if (res->status >= 300) throw std::runtime_error("POST " + path + " answered " + std::to_string(res->status));
        return res->body.empty() ? Json() : Json::parse(res->body);
    }

    Json get(const std::string& path) const {
        auto res = control().Get(path.c_str());
        if (!res) throw std::runtime_error("stand-in unreachable: GET " + path);
        return Json::parse(res->body);
    }

    // Turns misbehaviour on or off (POST /_standin/switches).
    void switches(const Json& body) const { post("/_standin/switches", body); }

    // How many requests of that kind reached it ("POST /auth/refresh").
    int count(const std::string& method_and_path) const {
        auto counts = get("/_standin/requests")["counts"];
        return counts.contains(method_and_path) ? counts[method_and_path].get<int>() : 0;
    }
    // Waits until at least `n` requests of that kind reached it (counted as they arrive, before
    // any delay or stall); false when they did not come.
    bool wait_for_count(const std::string& method_and_path, int n) const {
        return eventually([&] { return count(method_and_path) >= n; });
    }
    void reset_counts() const { post("/_standin/requests/reset"); }

    // How many requests reached the service itself (its test-only routes left out).
    int service_requests() const {
        int n = 0;
        // Held in a variable: a range over a member of the temporary answer would walk it freed.
        const Json counts = get("/_standin/requests")["counts"];
        for (const auto& [request, count] : counts.items())
            if (request.find(" /_standin/") == std::string::npos) n += count.get<int>();
        return n;
    }

    std::string log() const { return child_->output(); }
    // The first log line holding `text`, waiting for it a while; empty when none came.
    std::string wait_for_log(const std::string& text) { return child_->wait_for_line(text); }
    void stop() { child_->stop(); }

private:
    static std::string binary() {
        const char* dir = std::getenv("KORIMEL_BINARY_DIR");
        return std::string(dir ? dir : "build") + "/bin/korimel-standin-service";
    }

    std::unique_ptr<ChildProcess> child_;
    std::string base_url_;
    int port_ = 0;
};

}  // namespace korimel::testing

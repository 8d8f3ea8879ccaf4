// Test support for the executor area: a temporary resource folder holding the stand-in
// executor, a scripted session, a recording notifier and a runtime to run coroutines on.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korimel/executor/handle.hpp"
#include "korimel/executor/launch.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/executor/session_source.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace korimel::test {

namespace fs = std::filesystem;
using nlohmann::json;

inline fs::path standin_executor_binary() {
    const char* dir = std::getenv("KORIMEL_BINARY_DIR");
    fs::path build = dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
    return build / "share" / "korimel" / "executor" / "korimel-executor";
}

// A fresh resource folder with executor/korimel-executor linked to the stand-in.
struct StandinFolder {
    fs::path root;
    fs::path resources;
    fs::path executor_dir;
    fs::path program;
    fs::path project;

    StandinFolder() {
        root = fs::temp_directory_path() /
               ("korimel-exec-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::remove_all(root);
        resources = root / "share";
        executor_dir = resources / "executor";
        fs::create_directories(executor_dir);
        program = executor_dir / "korimel-executor";
        fs::create_symlink(standin_executor_binary(), program);
        project = root / "My Project";
        fs::create_directories(project);
    }
    ~StandinFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void scenario(const json& runs) const {
        std::ofstream(executor_dir / "scenario.json") << json{{"runs", runs}}.dump();
    }

    std::vector<json> transcript() const {
        std::vector<json> out;
        std::ifstream in(executor_dir / "transcript.jsonl");
        std::string line;
        while (std::getline(in, line)) out.push_back(json::parse(line));
        return out;
    }
    std::vector<json> starts() const {
        std::vector<json> out;
        for (auto& r : transcript())
            if (r.contains("argv")) out.push_back(r);
        return out;
    }
    // The processes its roles started and recorded ({"child": pid}).
    std::vector<int> children() const {
        std::vector<int> out;
        for (auto& r : transcript())
            if (r.contains("child")) out.push_back(r["child"].get<int>());
        return out;
    }
    std::vector<std::string> inputs() const {
        std::vector<std::string> out;
        for (auto& r : transcript())
            if (r.contains("input")) out.push_back(r["input"].get<std::string>());
        return out;
    }

    ExecutorLaunch launch() const {
        ExecutorLaunch l;
        l.program = program;
        l.api_url = "http://127.0.0.1:9/api";
        l.user_id = "user-1";
        l.device_id = "device-1";
        l.workspace_id = "ws-1";
        l.workspace = project;
        return l;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
};

// A session whose tokens, user and renewals the test controls.
class FakeSession : public ExecutorSession {
public:
    asio::awaitable<Result<UserToken>> valid_access_token() override {
        if (gate_) co_await gate_->wait();
        std::lock_guard lock(mutex_);
        ++token_requests_;
        if (!token_) co_return fail(ErrorKind::session_expired, "Your session has expired. Sign in again.");
        co_return UserToken{user_, *token_};
    }
    asio::awaitable<Result<std::string>> refresh_access_token(std::string stale) override {
        std::string token;
        {
            std::lock_guard lock(mutex_);
            ++refreshes_;
            stale_seen_.push_back(stale);
            if (fail_refresh_) co_return fail(ErrorKind::session_expired, "Your session has expired. Sign in again.");
            if (token_ == stale) token_ = "tok-" + std::to_string(refreshes_ + 1);
            token = *token_;
        }
        notify();
        co_return token;
    }
    std::shared_ptr<void> subscribe(std::function<void()> on_change) override {
        auto sub = std::make_shared<std::function<void()>>(std::move(on_change));
        std::lock_guard lock(mutex_);
        subscribers_.push_back(sub);
        return sub;
    }
    SessionTokens current() override {
        if (fail_reads_) throw std::runtime_error("the session failed");
        std::lock_guard lock(mutex_);
        if (!token_) return {};
        return {user_, token_};
    }

    // A change of the session, as a renewal or another sign-in makes it.
    void set(std::string user, std::optional<std::string> token) {
        {
            std::lock_guard lock(mutex_);
            user_ = std::move(user);
            token_ = std::move(token);
        }
        notify();
    }
    int refreshes() {
        std::lock_guard lock(mutex_);
        return refreshes_;
    }
    void hold_tokens(std::shared_ptr<OnceSignal> gate) { gate_ = std::move(gate); }
    // Reading the session throws from now on: a failure inside the supervisor while its
    // program runs.
    void fail_reads() { fail_reads_ = true; }

private:
    void notify() {
        std::vector<std::shared_ptr<std::function<void()>>> live;
        {
            std::lock_guard lock(mutex_);
            for (auto& w : subscribers_)
                if (auto s = w.lock()) live.push_back(s);
        }
        for (auto& s : live) (*s)();
    }
    std::mutex mutex_;
    std::string user_ = "user-1";
    std::optional<std::string> token_ = "tok-1";
    int refreshes_ = 0;
    int token_requests_ = 0;
    bool fail_refresh_ = false;
    std::vector<std::string> stale_seen_;
    std::vector<std::weak_ptr<std::function<void()>>> subscribers_;
    std::shared_ptr<OnceSignal> gate_;
    std::atomic<bool> fail_reads_{false};
};

// Keeps every published snapshot, in order.
class Recorder {
public:
    // The notifier shares the record rather than pointing at the recorder: a supervisor that was
    // let go finishes its shutdown on the runtime's threads and may still publish after the
    // recorder itself is gone.
    StatusNotifier notifier() {
        return [record = record_](const ExecutorSnapshot& s) {
            std::lock_guard lock(record->mutex);
            record->seen.push_back(s);
            record->cv.notify_all();
        };
    }
    std::vector<ExecutorSnapshot> seen() {
        std::lock_guard lock(record_->mutex);
        return record_->seen;
    }
    // Waits until a published snapshot satisfies `pred`; returns it (nothing after the hang limit).
    std::optional<ExecutorSnapshot> wait_for(const std::function<bool(const ExecutorSnapshot&)>& pred) {
        std::unique_lock lock(record_->mutex);
        std::optional<ExecutorSnapshot> found;
        record_->cv.wait_for(lock, korimel::testing::hang_limit(), [&] {
            for (auto& s : record_->seen)
                if (pred(s)) {
                    found = s;
                    return true;
                }
            return false;
        });
        return found;
    }
    void clear() {
        std::lock_guard lock(record_->mutex);
        record_->seen.clear();
    }

private:
    struct Record {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<ExecutorSnapshot> seen;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

template <class T>
T run_on(runtime::Runtime& rt, asio::awaitable<T> task) {
    auto future = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
    return future.get();
}
inline void run_on(runtime::Runtime& rt, asio::awaitable<void> task) {
    auto future = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
    future.get();
}

using korimel::testing::arrives;
using korimel::testing::beyond_hang_limit;
using korimel::testing::beyond_hang_limit_seconds;
using korimel::testing::eventually;

// Whether any process of the group `pgid` still runs (a zombie does not count).
inline bool group_alive(int pgid) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // After the command's closing parenthesis: state, parent, group.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        int parent = 0, group = 0;
        if (rest >> state >> parent >> group && group == pgid && state != 'Z') return true;
    }
    return false;
}

// Whether no process has that id any more (not even one waiting to be reaped).
inline bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Log records of every target, kept for assertions.
inline std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_capture() {
    static auto sink = [] {
        auto s = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
        s->set_pattern("%l %n %v");
        log::add_sink(s);
        return s;
    }();
    return sink;
}
inline bool logged(const std::string& text) {
    for (auto& line : log_capture()->last_formatted())
        if (line.find(text) != std::string::npos) return true;
    return false;
}
// How many kept records hold `text`: what a test itself caused is the change across it, as
// earlier tests of the program log to the same sink.
inline std::size_t logged_times(const std::string& text) {
    std::size_t n = 0;
    for (auto& line : log_capture()->last_formatted()) n += line.find(text) != std::string::npos;
    return n;
}

// Short restart delays so the supervision tests take seconds. The waits for an executor that
// behaves are past the hang limit, so none runs out in a test that is not about it: a test about
// one of them shortens it.
inline ExecutorTimings quick_timings() {
    ExecutorTimings t;
    t.stop_wait = korimel::testing::beyond_hang_limit();
    t.shutdown_grace = korimel::testing::beyond_hang_limit();
    t.exit_drain = std::chrono::milliseconds(200);
    t.restart_delay_unit = std::chrono::milliseconds(10);
    return t;
}

}  // namespace korimel::test

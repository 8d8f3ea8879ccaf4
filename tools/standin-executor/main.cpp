// Stand-in for the executor program: speaks its line protocol so that the desktop program can be
// run and tested here. Its environment is emptied by whoever starts it, so its behaviour comes
// from "scenario.json" beside it, and it records what it was given in "transcript.jsonl" there.
//
// scenario.json: {"runs": [[step, ...], ...]}: the steps of the first, second, ... start; the
// last list repeats. Without a file it behaves like a healthy executor. Steps (one key each):
//   {"healthy": true}          starting, catalog (from the VFX_ variables), connecting, connected
//   {"event": {...}}           one control line with that object
//   {"print": "text"}          one standard output line, as given
//   {"print_hex": "ff41"}      one standard output line of raw bytes (hex)
//   {"print_raw_hex": "..."}   raw bytes, no line feed added
//   {"stderr": "text"}         one standard error line
//   {"wait_input": "type"}     waits for an input line whose "type" is that
//   {"token_required": true}   asks for a token and waits for the renewal "auth" line
//   {"approval": {...}}        raises an approval (members of approval_pending), waits for the
//                              answer or its expiry, then reports it resolved (and the session
//                              allowed)
//   {"sleep_ms": n}
//   {"exit": code}             exits at once with that code
//   {"kill_self": "TERM"}      ends itself with that signal ("TERM" or "KILL")
//   {"ignore_shutdown": true}  the "shutdown" line and the end of input no longer end it
//   {"ignore_term": true}      SIGTERM is ignored
//   {"spawn_child": seconds}   starts a child that sleeps, holding the output streams; with
//                              "leave": "setsid" or "double_fork" it leaves the process group
//                              (sleeper.cpp). Its pid is recorded as {"child": pid}.
//   {"print_later": {"ms": n, "text": "..."}}  a child prints the line n ms later (after this
//                              program may have exited)
//   {"on_shutdown": {...}}     the control event it reports when the "shutdown" line arrives
//   {"stop_reading_stdin": true}  reads no more input (not even "shutdown"), so the pipe fills
// A "media" list in scenario.json drives the media role instead (media.cpp).
// After the last step it serves: it answers approvals and ends on "shutdown" (reporting
// "stopped") or at the end of its input.
//
// The service link (link.cpp): in the "healthy" step, when "--api-url" names an http:// address
// where the stand-in service answers for "--device-id" and the device credential of the first
// "auth" line, it reports "connected" only once it reached the service and then serves the
// scene changes the service asks of the device. Where nothing answers, it reports "connected"
// at once, as it always did.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace standin_executor {

namespace {

fs::path g_dir;
std::mutex g_out_mutex;
std::mutex g_input_mutex;
std::condition_variable g_input_cv;
std::deque<json> g_inputs;
std::map<std::string, json> g_answers;  // "approval" lines by request id, until taken
bool g_input_closed = false;
std::set<std::string> g_allowed_sessions;  // guarded by g_input_mutex
std::atomic<bool> g_ignore_shutdown{false};
std::atomic<bool> g_stop_reading{false};
json g_on_shutdown;

void write_all(int fd, const std::string& bytes) {
    std::lock_guard lock(g_out_mutex);
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void out_line(const std::string& text) { write_all(1, text + "\n"); }

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

void stop_now() {
    emit({{"event", "stopped"}});
    std::_Exit(0);
}

// An executor that no longer reads its input: what the read in flight got is dropped, and the
// writer's pipe fills. The end of input no longer ends it either.
[[noreturn]] void park_reader() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Records every input line; "shutdown" and the end of input end the program unless told not to.
void read_input() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        auto n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (g_stop_reading) park_reader();
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            append_transcript({{"pid", ::getpid()}, {"input", line}});
            json parsed = json::parse(line, nullptr, false);
            if (parsed.is_object() && parsed.value("type", "") == "shutdown") {
                if (g_on_shutdown.is_object()) emit(g_on_shutdown);
                if (!g_ignore_shutdown) stop_now();
            }
            std::lock_guard lock(g_input_mutex);
            if (parsed.is_object() && parsed.value("type", "") == "approval" && parsed["request_id"].is_string())
                g_answers[parsed["request_id"].get<std::string>()] = parsed;
            g_inputs.push_back(parsed);
            g_input_cv.notify_all();
        }
    }
    if (!g_ignore_shutdown) std::_Exit(0);
    std::lock_guard lock(g_input_mutex);
    g_input_closed = true;
    g_input_cv.notify_all();
}

// The next input line of that type (earlier lines of other types are consumed).
json wait_input(const std::string& type) {
    std::unique_lock lock(g_input_mutex);
    for (;;) {
        while (!g_inputs.empty()) {
            json line = std::move(g_inputs.front());
            g_inputs.pop_front();
            if (line.is_object() && line.value("type", "") == type) return line;
        }
        if (g_input_closed) {
            lock.unlock();
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
        g_input_cv.wait(lock);
    }
}

// The "approval" line that answers `request_id`, or none once `deadline` passed or `withdrawn`
// (asked every half second, without the lock) says nobody waits for the answer any more.
std::optional<json> wait_approval(const std::string& request_id, std::chrono::steady_clock::time_point deadline,
                                  const std::function<bool()>& withdrawn) {
    constexpr auto kAskEvery = std::chrono::milliseconds(500);
    auto next_ask = std::chrono::steady_clock::now() + kAskEvery;
    std::unique_lock lock(g_input_mutex);
    for (;;) {
        if (auto it = g_answers.find(request_id); it != g_answers.end()) {
            json answer = std::move(it->second);
            g_answers.erase(it);
            return answer;
        }
        if (g_input_closed) {
            lock.unlock();
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        if (withdrawn && now >= next_ask) {
            lock.unlock();
            const bool gone = withdrawn();
            lock.lock();
            if (gone) return std::nullopt;
            next_ask = std::chrono::steady_clock::now() + kAskEvery;
            continue;
        }
        g_input_cv.wait_until(lock, withdrawn ? std::min(deadline, next_ask) : deadline);
    }
}

std::string env_or_empty(const char* name) {
    const char* v = ::getenv(name);
    return v ? v : "";
}

std::optional<ServiceLink> g_link;  // set once the auth line and the arguments name one

void healthy() {
    emit({{"event", "starting"}});
    emit({{"event", "catalog_loading"}});
    json apps = json::array();
    std::vector<std::string> installed;
    for (const char* id : {"maya", "blender", "houdini", "nuke", "unreal"}) {
        std::string upper;
        for (const char* c = id; *c; ++c) upper.push_back(static_cast<char>(std::toupper(*c)));
        const std::string exe = env_or_empty(("VFX_" + upper + "_EXE").c_str());
        const bool off = env_or_empty(("VFX_" + upper + "_OFF").c_str()) == "1";
        json app{{"name", id}, {"version", nullptr}, {"guidance", ""}, {"declared", 4}, {"unsupported", 0}};
        if (off) {
            app["status"] = "OFF";
            app["executable"] = nullptr;
            app["available"] = 0;
        } else if (!exe.empty()) {
            app["status"] = "INSTALLED";
            app["executable"] = exe;
            app["available"] = 4;
            installed.push_back(id);
        } else {
            app["status"] = "UNAVAILABLE";
            app["executable"] = nullptr;
            app["available"] = 0;
            app["guidance"] = std::string("Choose where ") + id + " is installed.";
        }
        apps.push_back(app);
    }
    emit({{"event", "catalog"}, {"digest", "standin-catalog-1"}, {"declared", 20}, {"applications", apps}});
    emit({{"event", "connecting"}, {"attempt", 1}});
    const json connected{{"event", "connected"}, {"applications", installed}, {"operations", 4 * installed.size()}};
    link_service(g_link, connected);
}

void spawn_child(const json& step) {
    const pid_t child = start_sleeper({.seconds = step["spawn_child"].get<int>(), .leave = step.value("leave", "")});
    append_transcript({{"pid", ::getpid()}, {"child", child}});
}

void print_later(int ms, const std::string& text) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        const std::string bytes = text + "\n";
        [[maybe_unused]] auto n = ::write(1, bytes.data(), bytes.size());
        std::_Exit(0);
    }
}

int run_count() {
    const auto counter = g_dir / "run-count";
    int count = 0;
    std::ifstream(counter) >> count;
    std::ofstream(counter, std::ios::trunc) << (count + 1);
    return count;
}

json steps_for_this_run() {
    std::ifstream in(g_dir / "scenario.json");
    const int run = run_count();
    if (!in) return json::array({{{"healthy", true}}});
    std::stringstream text;
    text << in.rdbuf();
    json scenario = json::parse(text.str(), nullptr, false);
    if (!scenario.is_object() || !scenario["runs"].is_array() || scenario["runs"].empty())
        return json::array({{{"healthy", true}}});
    const auto& runs = scenario["runs"];
    return runs[std::min<std::size_t>(static_cast<std::size_t>(run), runs.size() - 1)];
}

// The media role's steps: the scenario's "media" list; null without one.
json media_steps() {
    std::ifstream in(g_dir / "scenario.json");
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    json scenario = json::parse(text.str(), nullptr, false);
    if (!scenario.is_object() || !scenario.contains("media")) return nullptr;
    return scenario["media"];
}

}  // namespace

void append_transcript(const json& record) {
    std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const int fd = ::open((g_dir / "transcript.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void emit(const json& event) { out_line("KORIMEL_CONTROL " + event.dump()); }

bool session_allowed(const std::string& session_id) {
    std::lock_guard lock(g_input_mutex);
    return g_allowed_sessions.contains(session_id);
}

std::optional<json> approval(const json& request, const std::function<bool()>& withdrawn) {
    json event = request;
    event["event"] = "approval_pending";
    if (!event.contains("request_id")) event["request_id"] = "req-1";
    if (!event.contains("operation")) event["operation"] = "scene.change";
    if (!event.contains("description")) event["description"] = "Change the scene.";
    if (!event.contains("arguments")) event["arguments"] = "{}";
    if (!event.contains("expires_in")) event["expires_in"] = 60;
    // An approval lapses when it expires: held for ever it would stay listed for the artist with
    // nothing left to answer. A day bounds what the clock can add.
    const double seconds = event["expires_in"].is_number() ? event["expires_in"].get<double>() : 60.0;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(seconds, 0.0, 86400.0) * 1000));
    emit(event);
    auto answer = wait_approval(event["request_id"].get<std::string>(), deadline, withdrawn);
    emit({{"event", "approval_resolved"}, {"request_id", event["request_id"]}});
    if (answer && answer->value("approved", false) && answer->value("for_session", false) &&
        request.contains("session_id") && request["session_id"].is_string()) {
        {
            std::lock_guard lock(g_input_mutex);
            g_allowed_sessions.insert(request["session_id"].get<std::string>());
        }
        emit({{"event", "session_allowed"}, {"session_id", request["session_id"]}});
    }
    return answer;
}

}  // namespace standin_executor

int main(int argc, char** argv) {
    using namespace standin_executor;
    std::vector<std::string> args(argv, argv + argc);
    const fs::path self(argv[0]);
    g_dir = self.has_parent_path() ? self.parent_path() : fs::current_path();

    json env = json::array();
    for (char** e = environ; e && *e; ++e) env.push_back(*e);
    std::error_code ec;
    append_transcript({{"pid", ::getpid()}, {"argv", args}, {"env", env}, {"cwd", fs::current_path(ec).string()}});
    if (helper_question(args)) return run_helper(args, g_dir);

    if (args.size() > 1 && args[1] == "media") return media_main(args, media_steps());

    const json steps = steps_for_this_run();
    for (const auto& step : steps) {
        if (step.contains("ignore_shutdown")) g_ignore_shutdown = step["ignore_shutdown"].get<bool>();
        if (step.contains("on_shutdown")) g_on_shutdown = step["on_shutdown"];
    }
    std::thread(read_input).detach();
    const json auth = wait_input("auth");
    const json allow = wait_input("allow_sessions");
    if (allow["session_ids"].is_array()) {
        std::lock_guard lock(g_input_mutex);
        for (const auto& id : allow["session_ids"])
            if (id.is_string()) g_allowed_sessions.insert(id.get<std::string>());
    }
    if (auth["device_credential"].is_string())
        g_link = service_link(argument_after(args, "--api-url"), argument_after(args, "--device-id"),
                              auth["device_credential"].get<std::string>(), argument_after(args, "--workspace-id"),
                              argument_after(args, "--workspace"));

    for (const auto& step : steps) {
        if (step.contains("healthy"))
            healthy();
        else if (step.contains("event"))
            emit(step["event"]);
        else if (step.contains("print"))
            out_line(step["print"].get<std::string>());
        else if (step.contains("print_hex"))
            write_all(1, from_hex(step["print_hex"].get<std::string>()) + "\n");
        else if (step.contains("print_raw_hex"))
            write_all(1, from_hex(step["print_raw_hex"].get<std::string>()));
        else if (step.contains("stderr"))
            write_all(2, step["stderr"].get<std::string>() + "\n");
        else if (step.contains("wait_input"))
            wait_input(step["wait_input"].get<std::string>());
        else if (step.contains("token_required")) {
            emit({{"event", "token_required"}});
            wait_input("auth");
        } else if (step.contains("approval"))
            approval(step["approval"]);
        else if (step.contains("sleep_ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
        else if (step.contains("exit"))
            std::_Exit(step["exit"].get<int>());
        else if (step.contains("kill_self"))
            ::raise(step["kill_self"] == "KILL" ? SIGKILL : SIGTERM);
        else if (step.contains("ignore_term"))
            ::signal(SIGTERM, SIG_IGN);
        else if (step.contains("stop_reading_stdin"))
            g_stop_reading = true;
        else if (step.contains("spawn_child"))
            spawn_child(step);
        else if (step.contains("print_later"))
            print_later(step["print_later"]["ms"].get<int>(), step["print_later"]["text"].get<std::string>());
    }
    // Serve: answer approvals that arrive until the end.
    for (;;) wait_input("__never__");
}

// A run's player: what a scenario does, as events appended to its run, at the run's pace.
// Every step first checks that the run still runs and throws Stopped once it does not.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "assistant.hpp"

namespace standin {

struct Stopped {};  // the run no longer runs (cancelled, deleted) or the service stops

// Plays one run; every step first checks that the run still runs.
class Player {
public:
    Player(Assistant& a, std::string run_id) : a_(a), run_id_(std::move(run_id)) {
        std::string device;
        {
            std::lock_guard lock(a_.mutex);
            auto& run = this->run();
            auto& session = a_.sessions.at(run.session_id);
            scenario_ = run.scenario;
            options_ = run.options;
            session_id_ = session.id;
            workspace_id_ = session.workspace_id;
            if (session.device_id.is_string()) device = session.device_id;
            title_ = session.title;
        }
        device_id_ = device;
        if (!device.empty()) {
            std::lock_guard lock(a_.service.mutex);
            for (const auto& d : a_.service.state.devices)
                if (d.id == device) computer_ = d.name;
        }
        if (computer_.empty()) computer_ = "the session's computer";
        // The session's own project folder, as its computer's executor named it, whichever folder
        // that executor works in now.
        if (!device.empty()) folder_ = a_.work->folder(device, workspace_id_);
        if (folder_.empty()) {  // a folder no executor ever named: the service cannot know its path
            const char* home = std::getenv("HOME");
            folder_ = std::string(home ? home : "/home/artist") + "/Documents/Korimel/" +
                      (title_.empty() ? "Session" : title_);
        }
    }

    const std::string& scenario() const { return scenario_; }
    const Json& options() const { return options_; }
    bool has_apps() const { return !device_id_.empty(); }
    const std::string& folder() const { return folder_; }
    // The name of the computer the session works on, as it registered.
    const std::string& computer() const { return computer_; }

    void emit(const std::string& name, Json data) {
        std::lock_guard lock(a_.mutex);
        auto it = a_.runs.find(run_id_);
        if (it == a_.runs.end() || !a_.emit(it->second, name, std::move(data))) throw Stopped{};
    }

    // A pause of `ms` at real speed, shorter or longer as the timing says.
    void pause(int ms) {
        double speed = 1;
        {
            std::lock_guard lock(a_.mutex);
            speed = a_.timing.speed;
        }
        wait_until(std::chrono::steady_clock::now() +
                   std::chrono::microseconds(speed <= 0 ? 0 : static_cast<std::int64_t>(ms * 1000 / speed)));
    }

    // Waits until `due` on the steady clock, whatever the speed.
    void wait_until(std::chrono::steady_clock::time_point due) { wait_for_run(due, nullptr); }

    // Waits until `done` holds for the run (true; called under the lock) or until `due` (false).
    bool wait_for_run(std::chrono::steady_clock::time_point due, const std::function<bool(Run&)>& done) {
        std::unique_lock lock(a_.mutex);
        for (;;) {
            auto it = a_.runs.find(run_id_);
            if (it == a_.runs.end() || !it->second.running() || a_.service.stopping()) throw Stopped{};
            if (done && done(it->second)) return true;
            if (std::chrono::steady_clock::now() >= due) return false;
            a_.changed.wait_until(lock,
                                  std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
        }
    }

    // Streams text as the model writes it: a few words at a time.
    void say(const std::string& text, std::size_t chunk = 18, int pause_ms = 45) {
        std::size_t at = 0;
        while (at < text.size()) {
            auto end = std::min(text.size(), at + chunk);
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            emit("assistant_delta", Json{{"text", text.substr(at, end - at)}});
            at = end;
            if (at < text.size()) pause(pause_ms);
        }
    }

    void plan(Json tasks) { emit("task_list", Json{{"tasks", std::move(tasks)}}); }

    std::string new_request_id() { return "req_" + a_.service.random_hex(6); }

    void request(const std::string& id, const std::string& operation, Json arguments) {
        emit("tool_requested", Json{{"request_id", id},
                                    {"operation", operation},
                                    {"arguments", std::move(arguments)},
                                    {"timeout_seconds", 300}});
    }
    void progress(const std::string& id, double fraction, const std::string& message) {
        emit("tool_progress",
             Json{{"request_id", id}, {"fraction", fraction}, {"message", message}, {"phase", "running"}});
    }
    void succeeded(const std::string& id, Json data) {
        emit("tool_result", Json{{"request_id", id}, {"data", std::move(data)}});
    }
    void failed(const std::string& id, const std::string& code, const std::string& message) {
        emit("tool_result", Json{{"request_id", id}, {"error", {{"code", code}, {"message", message}}}});
    }
    void receipt(const std::string& id, const std::string& operation, double seconds,
                 const char* status = "SUCCEEDED") {
        emit("operation_usage",
             Json{{"request_id", id},
                  {"operation", operation},
                  {"seconds", seconds},
                  {"job_id", "job_" + a_.service.random_hex(4)},
                  {"native_run_id", "blender-" + a_.service.random_hex(3)},
                  {"status", status},
                  {"ref", "res_" + a_.service.random_hex(6)},
                  {"technical_verification", std::string(status) == "SUCCEEDED" ? "PASSED" : "FAILED"}});
    }

    // Asks the executor of the session's computer for a scene change and waits for the artist's
    // answer there.
    // The outcome (one that came late included, while the run still waited for it), or none when
    // nobody answered in time; `delivered` says whether an executor
    // took the request at all. `saves` are the files, relative to the project folder, that the
    // change writes there once approved, as the run's report then names them.
    DeviceWork::Outcome scene_change(const std::string& id, const std::string& description, const std::string& script,
                                     const std::vector<std::string>& saves = {}) {
        int wait_secs = 120, late_ms = 2000;
        {
            std::lock_guard lock(a_.mutex);
            wait_secs = a_.timing.approval_secs;
            late_ms = a_.timing.late_answer_ms;
        }
        a_.work->queue(device_id_, id,
                       Json{{"requestId", id},
                            {"operation", "blender.script"},
                            {"application", "blender"},
                            {"description", description},
                            {"arguments", Json{{"script_id", "korimel.add_prop"}, {"description", description}}.dump()},
                            {"sessionId", session_id_},
                            {"expiresIn", wait_secs},
                            {"saves", saves},
                            {"scripts", Json::array({Json{{"script_id", "korimel.add_prop"},
                                                          {"host", "blender"},
                                                          {"sha256", std::string(64, 'a')},
                                                          {"source", script},
                                                          {"truncated", false},
                                                          {"error", nullptr}}})}},
                       run_id_);
        try {
            emit("approval_required", Json{{"request_id", id},
                                           {"fraction", 0.1},
                                           {"message", "Waiting for your approval on " + computer_},
                                           {"phase", "awaiting_approval"}});
        } catch (const Stopped&) {
            // Stopped before its wait began (the executor may hold the request already): the
            // request is withdrawn as the wait would have withdrawn it, not left to expire.
            a_.work->wait_outcome(id, std::chrono::steady_clock::now(), std::chrono::milliseconds(0),
                                  [] { return true; });
            throw;
        }
        auto outcome = a_.work->wait_outcome(id, std::chrono::steady_clock::now() + std::chrono::seconds(wait_secs + 5),
                                             std::chrono::milliseconds(late_ms), [this] { return !still_running(); });
        if (!still_running()) throw Stopped{};
        return outcome;
    }

    // Asks the artist whether to search the free libraries; "search", "build", or "" when no
    // answer came in time.
    std::string ask_assets(const std::string& id, const std::string& query) {
        int wait_secs = 120;
        {
            std::lock_guard lock(a_.mutex);
            wait_secs = a_.timing.approval_secs;
            run().asked_request = id;
            run().asset_decision.clear();
        }
        emit("assets_permission_required", Json{{"request_id", id},
                                                {"query", query},
                                                {"kind", "model"},
                                                {"providers", Json::array({"Poly Haven", "ambientCG", "Grab3D"})}});
        std::string decision;
        wait_for_run(std::chrono::steady_clock::now() + std::chrono::seconds(wait_secs), [&](Run& run) {
            decision = run.asset_decision;
            return !decision.empty();
        });
        std::lock_guard lock(a_.mutex);
        if (auto it = a_.runs.find(run_id_); it != a_.runs.end()) it->second.asked_request.clear();
        return decision;
    }

    // The scenes that the service's runs, of every session, reported saved (their deliverables'
    // "native_project"), in no particular order.
    std::vector<std::string> reported_projects() {
        std::vector<std::string> paths;
        std::lock_guard lock(a_.mutex);
        for (const auto& [id, run] : a_.runs)
            for (const auto& event : run.events) {
                if (event.name != "deliverable_report") continue;
                const auto envelope = Json::parse(event.data, nullptr, false);
                const auto data = envelope.is_object() ? envelope.find("data") : envelope.end();
                if (data == envelope.end() || !data->is_object()) continue;
                const auto project = data->find("native_project");
                if (project != data->end() && project->is_string()) paths.push_back(*project);
            }
        return paths;
    }

    void usage(int calls, int input, int output, int tools) {
        emit("run_usage",
             Json{{"model_calls", calls}, {"input_tokens", input}, {"output_tokens", output}, {"tool_calls", tools}});
    }

    void finish(const std::string& status, Json outcome) {
        std::lock_guard lock(a_.mutex);
        auto it = a_.runs.find(run_id_);
        if (it == a_.runs.end() || !it->second.running()) throw Stopped{};
        a_.finish(it->second, status, std::move(outcome));
    }

    void reach_limit(const std::string& window) {
        std::lock_guard lock(a_.mutex);
        a_.reach_limit(window);
    }
    std::string session_resets_at() {
        std::lock_guard lock(a_.mutex);
        return a_.billing.is_object()
                   ? a_.billing["usage"]["session"].value("resets_at", iso_time(now_ms() + 5 * 3'600'000LL))
                   : iso_time(now_ms() + 5 * 3'600'000LL);
    }

private:
    Run& run() { return a_.runs.at(run_id_); }
    bool still_running() {
        std::lock_guard lock(a_.mutex);
        auto it = a_.runs.find(run_id_);
        return it != a_.runs.end() && it->second.running() && !a_.service.stopping();
    }

    Assistant& a_;
    std::string run_id_, scenario_, session_id_, workspace_id_, device_id_, folder_, title_, computer_;
    Json options_;
};

}  // namespace standin

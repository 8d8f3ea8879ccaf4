// Work for the computers' executors. A test, standing in for the assistant's run, asks a device
// for a scene change that needs the artist's approval; the device's executor long-polls for its
// work with its device credential and reports each outcome, which the test reads back.
#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "device_work.hpp"
#include "standin.hpp"

namespace standin {

namespace {

// Caller holds the work lock.
void take_over(DeviceWork& work, const std::string& device_id, const std::string& instance) {
    auto [it, first] = work.presence.try_emplace(device_id, Presence{instance});
    if (first || it->second.instance == instance) return;
    it->second = Presence{instance};
    auto& queue = work.queued[device_id];
    std::deque<std::string> unsettled;
    for (auto& [id, item] : work.items)
        if (item.device_id == device_id && item.state == "delivered") {
            item.state = "queued";
            unsettled.push_back(id);
        }
    queue.insert(queue.begin(), unsettled.begin(), unsettled.end());
    work.changed.notify_all();
}

Json item_json(const WorkItem& w) {
    return Json{{"requestId", w.id},       {"runId", w.run_id.empty() ? Json() : Json(w.run_id)},
                {"deviceId", w.device_id}, {"state", w.state},
                {"request", w.request},    {"outcome", w.outcome}};
}

// The request carries the credential of the device it names ("Authorization: Device <credential>").
bool device_authorized(Standin& s, const std::string& device_id, const Request& req) {
    const std::string prefix = "Device ";
    const auto header = req.get_header_value("Authorization");
    if (header.rfind(prefix, 0) != 0) return false;
    const std::string given = header.substr(prefix.size());
    std::lock_guard lock(s.mutex);
    for (const auto& d : s.state.devices)
        if (d.id == device_id)
            return d.credential.size() == given.size() &&
                   sodium_memcmp(d.credential.data(), given.data(), given.size()) == 0;
    return false;
}

void refuse_device(Response& res) { send_error(res, 401, "This computer is not recognised.", "UNAUTHORIZED"); }

bool text_or_null(const Json& body, const char* name) {
    return !body.contains(name) || body[name].is_string() || body[name].is_null();
}

}  // namespace

void add_executor_routes(Standin& s, std::shared_ptr<DeviceWork> work) {
    // Body: {"deviceId", and optionally "operation", "application", "description", "arguments",
    // "sessionId", "expiresIn", "scripts"}. Answers 201 {"requestId"}.
    s.route("POST", "/_standin/executor-requests", [&s, work](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body || !(*body)["deviceId"].is_string())
            return send_error(res, 422, "A scene change needs a device.", "VALIDATION_FAILED", {"deviceId: required"});
        for (const char* name : {"operation", "application", "description", "arguments", "sessionId"})
            if (!text_or_null(*body, name))
                return send_error(res, 422, "The scene change is malformed.", "VALIDATION_FAILED",
                                  {std::string(name) + ": must be text"});
        if ((body->contains("expiresIn") && !(*body)["expiresIn"].is_number()) ||
            (body->contains("scripts") && !(*body)["scripts"].is_array()))
            return send_error(res, 422, "The scene change is malformed.", "VALIDATION_FAILED");
        const std::string device_id = (*body)["deviceId"];
        WorkItem item;
        {
            std::lock_guard lock(s.mutex);
            if (std::none_of(s.state.devices.begin(), s.state.devices.end(),
                             [&](const Device& d) { return d.id == device_id; }))
                return send_error(res, 404, "No such device.", "NOT_FOUND");
            item.id = s.new_id("xreq");
        }
        auto text = [&](const char* name, const char* fallback) -> Json {
            return body->contains(name) && (*body)[name].is_string() ? (*body)[name] : Json(fallback);
        };
        item.device_id = device_id;
        item.request = Json{{"requestId", item.id},
                            {"operation", text("operation", "scene.change")},
                            {"application", body->value("application", Json())},
                            {"description", text("description", "Change the scene.")},
                            {"arguments", text("arguments", "{}")},
                            {"sessionId", body->value("sessionId", Json())},
                            {"expiresIn", body->value("expiresIn", Json(60))},
                            {"scripts", body->value("scripts", Json::array())}};
        work->queue(device_id, item.id, item.request);
        s.log("scene change " + item.id + " queued for " + device_id);
        send_json(res, 201, Json{{"requestId", item.id}});
    });

    s.route("GET", "/_standin/executor-requests", [work](const Request&, Response& res) {
        std::lock_guard lock(work->mutex);
        work->expire_due();
        Json list = Json::array();
        for (const auto& [id, item] : work->items) list.push_back(item_json(item));
        send_json(res, 200, list);
    });

    s.route("GET", R"(/_standin/executor-requests/([A-Za-z0-9_-]+))", [work](const Request& req, Response& res) {
        std::lock_guard lock(work->mutex);
        work->expire_due();
        auto it = work->items.find(req.matches[1]);
        if (it == work->items.end()) return send_error(res, 404, "No such scene change.", "NOT_FOUND");
        send_json(res, 200, item_json(it->second));
    });

    // The device's work poll: 200 {"request"} with the oldest waiting request, or 204 when none
    // came within "waitMs" (default 20 s, at most 60 s) or another "instance" took over. The
    // executor names the project folder it works in ("workspace" id and "folder" path): while it
    // polls, the device is online in that folder.
    s.route("GET", R"(/v1/devices/([A-Za-z0-9_-]+)/work)", [&s, work](const Request& req, Response& res) {
        const std::string device_id = req.matches[1];
        if (!device_authorized(s, device_id, req)) return refuse_device(res);
        long wait_ms = 20000;
        if (req.has_param("waitMs")) wait_ms = std::strtol(req.get_param_value("waitMs").c_str(), nullptr, 10);
        wait_ms = std::clamp(wait_ms, 0L, 60000L);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        const std::string instance = req.get_param_value("instance");
        std::unique_lock lock(work->mutex);
        take_over(*work, device_id, instance);
        auto& presence = work->presence[device_id];
        presence.workspace_id = req.get_param_value("workspace");
        presence.folder = req.get_param_value("folder");
        if (!presence.workspace_id.empty() && !presence.folder.empty())
            work->folders[{device_id, presence.workspace_id}] = presence.folder;
        ++presence.open_polls;
        struct PollEnd {
            DeviceWork& work;
            const std::string& device_id;
            const std::string& instance;
            ~PollEnd() {  // under the work lock, held by the loop below at every exit
                auto& p = work.presence[device_id];
                if (p.instance != instance) return;
                --p.open_polls;
                p.last_seen = std::chrono::steady_clock::now();
            }
        } poll_end{*work, device_id, instance};
        for (;;) {
            if (work->presence[device_id].instance != instance) {
                res.status = 204;
                return;
            }
            work->expire_due();
            auto& queue = work->queued[device_id];
            if (!queue.empty()) {
                auto& item = work->items.at(queue.front());
                queue.pop_front();
                return send_json(res, 200, Json{{"request", work->deliver(item)}});
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || s.stopping()) {
                res.status = 204;
                return;
            }
            // Short slices: a stopping server must not wait for the poll to run out.
            work->changed.wait_for(
                lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(50)));
        }
    });

    // Where one of the device's requests stands: {"state"}. An executor holding a request for
    // the artist asks, so that it lets go of one nobody waits for any more.
    s.route("GET", R"(/v1/devices/([A-Za-z0-9_-]+)/work/([A-Za-z0-9_-]+))",
            [&s, work](const Request& req, Response& res) {
                const std::string device_id = req.matches[1];
                if (!device_authorized(s, device_id, req)) return refuse_device(res);
                std::lock_guard lock(work->mutex);
                work->expire_due();
                auto it = work->items.find(req.matches[2]);
                if (it == work->items.end() || it->second.device_id != device_id)
                    return send_error(res, 404, "No such scene change.", "NOT_FOUND");
                send_json(res, 200, Json{{"state", it->second.state}});
            });

    // The device's outcome of one request: {"approved", "forSession", "asked"} (asked false: a
    // chat session the artist had allowed let it through without asking). One that comes after
    // the request was withdrawn or expired is kept as "late" and refused with 409, unless its run
    // still waited for an outcome on its way and goes by it.
    s.route("POST", R"(/v1/devices/([A-Za-z0-9_-]+)/work/([A-Za-z0-9_-]+))",
            [&s, work](const Request& req, Response& res) {
                const std::string device_id = req.matches[1];
                if (!device_authorized(s, device_id, req)) return refuse_device(res);
                auto body = json_body(req);
                if (!body || !(*body)["approved"].is_boolean() || !(*body)["forSession"].is_boolean() ||
                    !(*body)["asked"].is_boolean())
                    return send_error(res, 422, "The outcome is malformed.", "VALIDATION_FAILED",
                                      {"approved, forSession, asked: required flags"});
                std::lock_guard lock(work->mutex);
                work->expire_due();
                auto it = work->items.find(req.matches[2]);
                if (it == work->items.end() || it->second.device_id != device_id)
                    return send_error(res, 404, "No such scene change.", "NOT_FOUND");
                // Kept even when nobody waits for it any more: the list then tells what the executor did.
                auto& item = it->second;
                const bool followed = work->report(item, Json{{"approved", (*body)["approved"]},
                                                              {"forSession", (*body)["forSession"]},
                                                              {"asked", (*body)["asked"]}});
                const bool approved = item.outcome["approved"].get<bool>();
                s.log("scene change " + it->first + (approved ? " approved" : " denied") +
                      (item.state == "late" ? " late, after it was " + item.unanswered : std::string()));
                if (!followed && item.unanswered == "withdrawn")
                    return send_error(res, 409, "This scene change was withdrawn.", "REQUEST_WITHDRAWN");
                if (!followed) return send_error(res, 409, "This scene change has expired.", "REQUEST_EXPIRED");
                res.status = 204;
            });
}

}  // namespace standin

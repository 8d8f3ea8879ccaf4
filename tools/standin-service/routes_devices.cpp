// Devices of an account: the computers that run the local executor. A device is online, in the
// project folder its executor works in ("workspace_id"), while that executor is linked.
#include "assistant.hpp"

namespace standin {

// Registers the two device routes: one lists the caller's devices and one registers a new device.
// The listing copies the caller's devices under the service lock, then releases it before asking
// the shared DeviceWork which of them are linked. Registration stores a device with a fresh id and
// credential, saves the state, and answers the credential; the listing never includes it.
void add_device_routes(Standin& s, std::shared_ptr<DeviceWork> work) {
    s.route("GET", "/v1/devices", [&s, work](const Request& req, Response& res) {
        auto user = s.authorize(req, res);
        if (!user) return;
        std::size_t limit = 100;
        // A limit that isn't a number parses as 0, so the list comes back empty.
        if (req.has_param("limit")) limit = std::strtoul(req.get_param_value("limit").c_str(), nullptr, 10);
        std::vector<Device> mine;
        {
            std::lock_guard lock(s.mutex);
            // The test switch answers an object wrapping an empty array instead of the bare array
            // below, before any devices are collected.
            if (s.switches.devices_not_array) return send_json(res, 200, Json{{"devices", Json::array()}});
            for (const auto& d : s.state.devices)
                if (d.user_id == *user && mine.size() < limit) mine.push_back(d);
        }
        Json list = Json::array();
        for (const auto& d : mine) {
            Json entry{{"id", d.id}, {"name", d.name}, {"created_at", iso_time(d.created_at * 1000)}};
            // A linked executor that named no workspace adds no workspace_id.
            if (auto linked = work->linked(d.id); linked && !linked->workspace_id.empty())
                entry["workspace_id"] = linked->workspace_id;
            list.push_back(entry);
        }
        send_json(res, 200, list);
    });

    s.route("POST", "/v1/devices", [&s](const Request& req, Response& res) {
        auto user = s.authorize(req, res);
        if (!user) return;
        auto body = json_body(req);
        if (!body || !body->contains("name") || !(*body)["name"].is_string())
            return send_error(res, 422, "A device needs a name.", "VALIDATION_FAILED", {"name: required"});
        std::lock_guard lock(s.mutex);
        Device d{s.new_id("dev"), *user, (*body)["name"], "dc_" + s.random_hex(24), s.now()};
        s.state.devices.push_back(d);
        s.save();
        s.log("registered device " + d.id + " (" + d.name + ") for " + *user);
        send_json(res, 201, Json{{"id", d.id}, {"name", d.name}, {"credential", d.credential}});
    });
}

}  // namespace standin

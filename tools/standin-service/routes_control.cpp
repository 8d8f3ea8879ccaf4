// Test-only control routes under /_standin/: read verification codes and request counts, turn
// misbehaviour on and off, and change the service's state behind the program's back.
#include "standin.hpp"

namespace standin {

namespace {
std::vector<std::string> paths(const Json& j) {
    std::vector<std::string> out;
    if (j.is_array())
        for (const auto& p : j)
            if (p.is_string()) out.push_back(p);
    return out;
}
}  // namespace

void add_control_routes(Standin& s) {
    s.route("GET", "/_standin/verification-code", [&s](const Request& req, Response& res) {
        std::lock_guard lock(s.mutex);
        auto it = s.state.registrations.find(req.get_param_value("registrationId"));
        if (it == s.state.registrations.end()) return send_error(res, 404, "No such registration.", "NOT_FOUND");
        send_json(res, 200, Json{{"code", it->second.code}});
    });

    // Body: any of {"stall": [paths], "html500": [paths], "fail422": [paths], "unauthorized": [paths],
    // "delayMs": {path: ms}, "redirect": {path: {"status": 307, "location": url}}, "refresh401": bool,
    // "devicesNotArray": bool, "crlfTokens": bool, "usageRefusal": "USAGE_LIMIT_REACHED" or
    // "SUBSCRIPTION_REQUIRED" or "" (messages refused with 402), "updateRequired": bool (426)}.
    // A path in the four lists may come after a method ("POST /v1/devices") to take that method
    // only. Members given replace the current ones; {"reset": true} turns everything off first.
    s.route("POST", "/_standin/switches", [&s](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body) return send_error(res, 400, "The request body is not JSON.", "BAD_REQUEST");
        std::lock_guard lock(s.mutex);
        auto& w = s.switches;
        if (body->value("reset", false)) w = Switches{};
        if (body->contains("stall")) w.stall = paths((*body)["stall"]);
        if (body->contains("html500")) w.html500 = paths((*body)["html500"]);
        if (body->contains("fail422")) w.fail422 = paths((*body)["fail422"]);
        if (body->contains("unauthorized")) w.unauthorized = paths((*body)["unauthorized"]);
        if (body->contains("delayMs")) {
            w.delay_ms.clear();
            for (const auto& [p, ms] : (*body)["delayMs"].items())
                if (ms.is_number_integer()) w.delay_ms[p] = ms.get<int>();
        }
        if (body->contains("redirect")) {
            w.redirect.clear();
            for (const auto& [p, r] : (*body)["redirect"].items())
                w.redirect[p] = Switches::Redirect{r.value("status", 307), r.value("location", std::string())};
        }
        if (body->contains("refresh401")) w.refresh401 = (*body)["refresh401"].get<bool>();
        if (body->contains("devicesNotArray")) w.devices_not_array = (*body)["devicesNotArray"].get<bool>();
        if (body->contains("crlfTokens")) w.crlf_tokens = (*body)["crlfTokens"].get<bool>();
        if (body->contains("usageRefusal")) w.usage_refusal = body->value("usageRefusal", "");
        if (body->contains("updateRequired")) w.update_required = (*body)["updateRequired"].get<bool>();
        res.status = 204;
    });

    s.route("GET", "/_standin/requests", [&s](const Request&, Response& res) {
        send_json(res, 200, Json{{"counts", s.request_counts()}});
    });
    // The last requests of the service itself, as they arrived: method, target and body.
    s.route("GET", "/_standin/received", [&s](const Request&, Response& res) {
        send_json(res, 200, Json{{"received", s.received()}});
    });
    s.route("POST", "/_standin/requests/reset", [&s](const Request&, Response& res) {
        s.reset_counts();
        res.status = 204;
    });

    // Every access token issued so far stops working (refresh tokens still do).
    s.route("POST", "/_standin/revoke-access", [&s](const Request&, Response& res) {
        std::lock_guard lock(s.mutex);
        s.state.access_tokens.clear();
        s.save();
        res.status = 204;
    });

    // Every refresh token stops working.
    s.route("POST", "/_standin/revoke-refresh", [&s](const Request&, Response& res) {
        std::lock_guard lock(s.mutex);
        s.state.refresh_tokens.clear();
        s.save();
        res.status = 204;
    });

    // The service forgets every device.
    s.route("POST", "/_standin/devices/clear", [&s](const Request&, Response& res) {
        std::lock_guard lock(s.mutex);
        s.state.devices.clear();
        s.save();
        res.status = 204;
    });

    // An answer of ?bytes=N bytes, announced with Content-Length unless &chunked=1; for the
    // program's bound on answers.
    s.route("GET", "/v1/test/bulk", [&s](const Request& req, Response& res) {
        auto size =
            std::min<std::uint64_t>(std::strtoull(req.get_param_value("bytes").c_str(), nullptr, 10), 1ull << 30);
        if (req.get_param_value("chunked") != "1") {
            res.set_content(std::string(size, ' '), "application/json");
            return;
        }
        res.set_chunked_content_provider("application/json", [&s, size](std::size_t offset, httplib::DataSink& sink) {
            if (s.stopping()) return false;
            if (offset >= size) {
                sink.done();
                return true;
            }
            static const std::string block(64 * 1024, ' ');
            return sink.write(block.data(), std::min<std::uint64_t>(block.size(), size - offset));
        });
    });

    s.route("GET", "/_standin/devices", [&s](const Request&, Response& res) {
        std::lock_guard lock(s.mutex);
        Json list = Json::array();
        for (const auto& d : s.state.devices) list.push_back({{"id", d.id}, {"userId", d.user_id}, {"name", d.name}});
        send_json(res, 200, list);
    });

    s.route("GET", "/_standin/refresh-tokens", [&s](const Request&, Response& res) {
        std::lock_guard lock(s.mutex);
        send_json(res, 200, Json{{"count", s.state.refresh_tokens.size()}});
    });
}

}  // namespace standin

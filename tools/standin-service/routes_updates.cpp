// Updates: the status of a build, the release manifest at the update endpoint, and the release
// archives it points to. A test offers a release through POST /_standin/releases with
// {"version", "archive" (a file on this computer), "signature" (Base64 of its .minisig)}.
#include <fstream>
#include <sstream>

#include "standin.hpp"

namespace standin {

namespace {

struct Offer {
    std::string version, archive, signature;
};

// Release offers live beside the service's state: they are never saved.
std::mutex offer_mutex;
std::optional<Offer> offer;

std::optional<Offer> current_offer() {
    std::lock_guard lock(offer_mutex);
    return offer;
}

}  // namespace

void add_update_routes(Standin& s) {
    s.route("POST", "/_standin/releases", [](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body || !(*body)["version"].is_string() || !(*body)["archive"].is_string() ||
            !(*body)["signature"].is_string())
            return send_error(res, 422, "A release needs version, archive and signature.", "VALIDATION_FAILED");
        std::lock_guard lock(offer_mutex);
        offer = Offer{(*body)["version"], (*body)["archive"], (*body)["signature"]};
        send_json(res, 200, Json{{"ok", true}});
    });

    s.route("GET", "/_standin/releases/(.+)", [](const Request& req, Response& res) {
        auto o = current_offer();
        if (!o || std::filesystem::path(o->archive).filename() != req.matches[1].str())
            return send_error(res, 404, "No such release.", "NOT_FOUND");
        std::ifstream in(o->archive, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        res.set_content(bytes.str(), "application/octet-stream");
    });

    // The update endpoint: 204 when nothing is offered; the program decides what is newer.
    s.route("GET", R"(/v1/app/update/([^/]+)/([^/]+)/([^/]+))", [&s](const Request& req, Response& res) {
        auto o = current_offer();
        if (!o) {
            res.status = 204;
            return;
        }
        const std::string scheme = s.options().tls_cert ? "https" : "http";
        const std::string url = scheme + "://" + req.get_header_value("Host") + "/_standin/releases/" +
                                std::filesystem::path(o->archive).filename().string();
        const std::string platform = req.matches[1].str() + "-" + req.matches[2].str();
        send_json(res, 200,
                  Json{{"version", o->version},
                       {"notes", "A newer Korimel."},
                       {"pub_date", "2026-12-01T00:00:00Z"},
                       {"platforms", {{platform, {{"url", url}, {"signature", o->signature}}}}}});
    });

    s.route("GET", "/v1/app/status", [](const Request& req, Response& res) {
        auto o = current_offer();
        const std::string version = req.get_param_value("version");
        send_json(res, 200,
                  Json{{"version", version},
                       {"platform", req.get_param_value("platform")},
                       {"update_available", o && o->version != version},
                       {"latest_version", o ? Json(o->version) : Json(version)},
                       {"update_required", false},
                       {"reason", nullptr}});
    });
}

}  // namespace standin

// The stand-in executor's link to the stand-in service (see standin.hpp).
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "standin.hpp"

namespace standin_executor {

namespace {

// Ids that go into a path as they are.
bool plain_id(const std::string& id) {
    if (id.empty()) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

enum class Reach { unreachable, rejected, reached };

// Short polls: the service counts the device online while it polls, so an executor that ended
// stops counting soon after.
constexpr int kPollWaitMs = 5000;

std::string query_escape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out.push_back(static_cast<char>(c));
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

void report_rejected() {
    emit({{"event", "disconnected"}, {"outcome", "rejected"}, {"detail", "The device credential was refused."}});
}

// One work poll, answered at once or after at most `wait_ms`; `work` receives the request the
// service handed out, if any.
Reach poll_work(const ServiceLink& link, int wait_ms, std::optional<json>& work) {
    httplib::Client client(link.host, link.port);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(wait_ms / 1000 + 10, 0);
    const httplib::Headers headers{{"Authorization", "Device " + link.credential}};
    auto res = client.Get((link.work_path + "?waitMs=" + std::to_string(wait_ms) + "&instance=" + link.instance +
                           "&workspace=" + query_escape(link.workspace_id) + "&folder=" + query_escape(link.folder))
                              .c_str(),
                          headers);
    if (!res) return Reach::unreachable;
    if (res->status == 401) return Reach::rejected;
    if (res->status == 204) return Reach::reached;
    if (res->status != 200) return Reach::unreachable;
    json body = json::parse(res->body, nullptr, false);
    if (body.is_object() && body["request"].is_object()) work = body["request"];
    return Reach::reached;
}

// Whether the service no longer waits for the request's answer: withdrawn (its run stopped) or
// expired. A service out of reach withdrew nothing as far as this computer knows, so the artist
// can still answer.
bool not_waited_for(const ServiceLink& link, const std::string& request_id) {
    httplib::Client client(link.host, link.port);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(5, 0);
    const httplib::Headers headers{{"Authorization", "Device " + link.credential}};
    auto res = client.Get((link.work_path + "/" + request_id).c_str(), headers);
    if (!res) return false;
    if (res->status == 404) return true;
    const json body = json::parse(res->body, nullptr, false);
    if (res->status != 200 || !body.is_object()) return false;
    const std::string state = body.value("state", "");
    return state == "withdrawn" || state == "expired";
}

// An 8x8 opaque PNG: what a saved preview holds here.
const unsigned char kPreviewPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x78, 0x36, 0xcd, 0x06, 0x2b, 0x62, 0x18, 0x5a, 0x12, 0x00, 0x25, 0xcd, 0x6e,
    0x01, 0xb9, 0x7f, 0x21, 0x76, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Writes the files an approved change saves, as the run's report names them: only relative
// paths that stay inside the project folder.
void save_files(const std::string& folder, const json& saves) {
    if (folder.empty() || !saves.is_array()) return;
    for (const auto& item : saves) {
        if (!item.is_string()) continue;
        const std::filesystem::path relative = item.get<std::string>();
        if (relative.empty() || relative.is_absolute() ||
            std::ranges::any_of(relative, [](const auto& part) { return part == ".."; }))
            continue;
        const auto path = std::filesystem::path(folder) / relative;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary);
        if (path.extension() == ".png")
            out.write(reinterpret_cast<const char*>(kPreviewPng), sizeof kPreviewPng);
        else
            out << "standin " << relative.string() << "\n";
    }
}

// Runs one scene change the service asked for and reports its outcome back.
void serve_work(const ServiceLink& link, const json& work) {
    const json id = work.contains("requestId") ? work["requestId"] : json();
    if (!id.is_string() || !plain_id(id.get<std::string>())) return;
    const std::string request_id = id;
    const std::string operation = work.value("operation", "scene.change");
    const json session = work.contains("sessionId") ? work["sessionId"] : json();
    bool approved = true, for_session = false, asked = false;
    if (!session.is_string() || !session_allowed(session.get<std::string>())) {
        json request{{"request_id", request_id},
                     {"operation", operation},
                     {"application", work.contains("application") ? work["application"] : json()},
                     {"description", work.value("description", "Change the scene.")},
                     {"arguments", work.value("arguments", "{}")},
                     {"scripts", work.contains("scripts") ? work["scripts"] : json::array()},
                     {"expires_in", work.contains("expiresIn") ? work["expiresIn"] : json(60)}};
        if (session.is_string()) request["session_id"] = session;
        const auto answer = approval(request, [&] { return not_waited_for(link, request_id); });
        // Expired or withdrawn: nothing was run, and the service no longer waits for a word.
        if (!answer) return;
        approved = answer->value("approved", false);
        for_session = answer->value("for_session", false);
        asked = true;
    }
    if (approved) {
        emit({{"event", "request_started"}, {"request_id", request_id}, {"operation", operation}});
        save_files(link.folder, work.contains("saves") ? work["saves"] : json());
        emit({{"event", "request_finished"}, {"request_id", request_id}, {"error_code", nullptr}});
    }
    httplib::Client client(link.host, link.port);
    client.set_connection_timeout(1, 0);
    const httplib::Headers headers{{"Authorization", "Device " + link.credential}};
    const json outcome{{"approved", approved}, {"forSession", for_session}, {"asked", asked}};
    client.Post((link.work_path + "/" + request_id).c_str(), headers, outcome.dump(), "application/json");
}

// Serves the service's work until the program ends; when the service goes away it reports the
// disconnection and keeps trying to reach it again.
void serve_link(ServiceLink link, std::optional<json> work, json connected) {
    std::uint32_t attempt = 1;
    bool linked = true;
    for (;;) {
        if (work) serve_work(link, *work);
        work.reset();
        const Reach reach = poll_work(link, linked ? kPollWaitMs : 0, work);
        if (reach == Reach::rejected) return report_rejected();
        if (reach == Reach::unreachable) {
            if (linked) emit({{"event", "disconnected"}, {"outcome", "unreachable"}, {"detail", ""}});
            linked = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            emit({{"event", "connecting"}, {"attempt", ++attempt}});
            continue;
        }
        if (!linked) emit(connected);
        linked = true;
    }
}

// Reports "connected" once the service is reached (or at once where none answers) and serves
// the service's work from then on.
}  // namespace

void link_service(const std::optional<ServiceLink>& link, const json& connected) {
    std::optional<json> first;
    const Reach reach = link ? poll_work(*link, 0, first) : Reach::unreachable;
    if (reach == Reach::rejected) return report_rejected();
    emit(connected);
    if (reach == Reach::reached) std::thread(serve_link, *link, std::move(first), connected).detach();
}

// Only plain http:// addresses: the stand-in service runs on loopback.
std::optional<ServiceLink> service_link(const std::string& api_url, const std::string& device_id,
                                        const std::string& credential, const std::string& workspace_id,
                                        const std::string& folder) {
    const std::string scheme = "http://";
    if (api_url.rfind(scheme, 0) != 0 || !plain_id(device_id) || credential.empty()) return std::nullopt;
    const std::string rest = api_url.substr(scheme.size());
    const auto slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash);
    while (!path.empty() && path.back() == '/') path.pop_back();
    ServiceLink link;
    const auto colon = authority.rfind(':');
    link.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        try {
            link.port = std::stoi(authority.substr(colon + 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (link.host.empty()) return std::nullopt;
    link.work_path = path + "/v1/devices/" + device_id + "/work";
    link.credential = credential;
    link.workspace_id = workspace_id;
    link.folder = folder;
    link.instance = std::to_string(::getpid()) + "-" + std::to_string(std::random_device()());
    return link;
}

}  // namespace standin_executor

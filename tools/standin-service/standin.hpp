// The stand-in Korimel service: one loopback HTTP server with one route table. Each area of
// the service registers its routes from its own file (routes_<area>.cpp) through
// Standin::route, which also applies the misbehaviour switches that tests turn on.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace standin {

using Json = nlohmann::json;
using Request = httplib::Request;
using Response = httplib::Response;
using Handler = std::function<void(const Request&, Response&)>;

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::optional<std::filesystem::path> state_file;
    std::int64_t access_ttl_secs = 900;
    std::int64_t refresh_ttl_secs = 30 * 24 * 3600;
    std::int64_t code_ttl_secs = 600;
    std::vector<std::pair<std::string, std::string>> accounts;  // ready-made, verified
    // Both given: TLS with this certificate and key (PEM files) instead of plain HTTP.
    std::optional<std::filesystem::path> tls_cert, tls_key;
};

struct User {
    std::string id, email, password, role = "user";
};

struct Registration {
    std::string id, email, password, code;
    std::int64_t expires_at = 0;
    int failed_attempts = 0;
};

struct Device {
    std::string id, user_id, name, credential;
    std::int64_t created_at = 0;
};

struct AccessGrant {
    std::string user_id;
    std::int64_t expires_at = 0;
};

// Everything the service knows, guarded by Standin::mutex.
struct State {
    std::map<std::string, User> users;                  // by id
    std::map<std::string, Registration> registrations;  // by registration id
    std::map<std::string, std::string> refresh_tokens;  // token -> user id
    std::map<std::string, AccessGrant> access_tokens;   // token -> grant
    std::vector<Device> devices;
    std::uint64_t next_id = 1;
};

// What tests can switch on through POST /_standin/switches (see routes_control.cpp).
struct Switches {
    std::vector<std::string> stall;         // paths answered never (until released or stopped)
    std::vector<std::string> html500;       // paths answered 500 with an HTML body
    std::vector<std::string> fail422;       // paths answered 422 with details
    std::vector<std::string> unauthorized;  // paths answered 401 whatever the token
    std::map<std::string, int> delay_ms;    // paths answered late
    struct Redirect {
        int status = 307;
        std::string location;
    };
    std::map<std::string, Redirect> redirect;  // paths answered with a redirect
    bool refresh401 = false;                   // POST /auth/refresh refuses every token
    bool devices_not_array = false;            // GET /v1/devices answers an object
    bool crlf_tokens = false;                  // tokens carry CR LF
    // A message is refused with 402 and this code ("USAGE_LIMIT_REACHED" or
    // "SUBSCRIPTION_REQUIRED"), whatever the billing summary says; empty: none.
    std::string usage_refusal;
    bool update_required = false;  // the session and run API answers 426 "APP_UPDATE_REQUIRED"
};

class Standin {
public:
    explicit Standin(Options options);

    // Registers `handler` for `method` and `pattern` (httplib's regex form).
    void route(const std::string& method, const std::string& pattern, Handler handler);

    // Binds and listens, the port to itself alone; the port actually bound, or why it could not
    // be (a port already taken says so and names it).
    std::expected<int, std::string> bind();
    // Serves until stop().
    void serve();
    void stop();

    // --- for the route files -----------------------------------------------------------------
    std::mutex mutex;  // guards state and switches
    State state;
    Switches switches;
    const Options& options() const { return options_; }

    std::int64_t now() const;
    // True once stop() was called: a handler that waits (a stream) must end.
    bool stopping() const { return stopping_; }
    std::string new_id(const char* prefix);  // caller holds mutex
    std::string random_hex(std::size_t bytes) const;
    // Issues a JWT-shaped access token and a refresh token for `user_id`; caller holds mutex.
    Json issue_tokens(const std::string& user_id);
    // The user of the request's bearer token, or writes the 401 answer and gives none.
    std::optional<std::string> authorize(const Request& req, Response& res);
    void save();  // caller holds mutex; writes the state file when one was given
    void log(const std::string& line);

    std::map<std::string, int> request_counts();  // "POST /auth/refresh" -> n
    void reset_counts();
    // The last requests that reached the service (control routes left out), oldest first:
    // {"method", "target", "body"}.
    Json received();

private:
    void load();
    bool matches(const std::vector<std::string>& paths, const std::string& method, const std::string& path) const;

    Options options_;
    std::unique_ptr<httplib::Server> server_;
    // The last socket the server made to listen on; the one listening once bind() succeeded.
    int listening_socket_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex counts_mutex_;
    std::map<std::string, int> counts_;
    std::vector<Json> received_;
    std::mutex log_mutex_;
};

// JSON helpers shared by the route files.
std::optional<Json> json_body(const Request& req);
void send_json(Response& res, int status, const Json& body);
void send_error(Response& res, int status, const std::string& message, const std::string& code,
                std::vector<std::string> details = {});

// The route files.
void add_auth_routes(Standin& s);
struct DeviceWork;
// A device is online while its executor is linked (device_work.hpp).
void add_device_routes(Standin& s, std::shared_ptr<DeviceWork> work);
void add_control_routes(Standin& s);
void add_asset_routes(Standin& s);
// The assistant's routes and the executor routes: assistant.hpp.
void add_update_routes(Standin& s);

}  // namespace standin

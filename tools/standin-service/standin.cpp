#include "standin.hpp"

#include <sodium.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

namespace standin {

namespace {
// Connections waiting to be accepted: the kernel holds it to its own limit.
constexpr int kListenBacklog = SOMAXCONN;

std::string b64url(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}
}  // namespace

std::optional<Json> json_body(const Request& req) {
    auto j = Json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

void send_json(Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void send_error(Response& res, int status, const std::string& message, const std::string& code,
                std::vector<std::string> details) {
    send_json(res, status, Json{{"error", {{"message", message}, {"code", code}, {"details", details}}}});
}

Standin::Standin(Options options)
    : options_(std::move(options)),
      server_(options_.tls_cert && options_.tls_key
                  ? std::make_unique<httplib::SSLServer>(options_.tls_cert->c_str(), options_.tls_key->c_str())
                  : std::make_unique<httplib::Server>()) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    if (!server_->is_valid()) throw std::runtime_error("the TLS certificate or key cannot be read");
    // Stalled and slow answers each hold a worker: keep plenty.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_->set_keep_alive_max_count(1000);
    // A client that reads slowly (a large answer to a program starved of the processor) is still
    // reading: the library's 5 s write limit would cut the answer as if the network had failed.
    server_->set_write_timeout(std::chrono::seconds(60));
    // NOTE: not the library's port reuse: a second service started on this port would listen
    // beside this one and take part of its connections, splitting sessions and runs between two
    // services. The address's reuse only lets a restart bind while old connections linger.
    server_->set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening_socket_ = sock;
    });
    load();
    std::lock_guard lock(mutex);
    for (const auto& [email, password] : options_.accounts) {
        bool exists = false;
        for (auto& [id, u] : state.users)
            if (u.email == email) {
                u.password = password;
                exists = true;
            }
        if (!exists) {
            User u{new_id("usr"), email, password, "user"};
            state.users[u.id] = u;
        }
    }
    save();
}

std::int64_t Standin::now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Standin::new_id(const char* prefix) {
    return std::string(prefix) + "_" + std::to_string(state.next_id++) + random_hex(4);
}

std::string Standin::random_hex(std::size_t n) const {
    std::string bytes(n, '\0');
    randombytes_buf(bytes.data(), n);
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), n);
    out.pop_back();
    return out;
}

Json Standin::issue_tokens(const std::string& user_id) {
    std::int64_t exp = now() + options_.access_ttl_secs;
    std::string header = b64url(R"({"alg":"HS256","typ":"JWT"})");
    std::string payload = b64url(Json{{"sub", user_id}, {"exp", exp}, {"iat", now()}, {"jti", random_hex(8)}}.dump());
    std::string signature = b64url(random_hex(16));
    std::string access = header + "." + payload + "." + signature;
    std::string refresh = "rt_" + random_hex(24);
    if (switches.crlf_tokens) {
        access += "\r\nX-Injected: 1";
        refresh += "\r\n";
    }
    state.access_tokens[access] = AccessGrant{user_id, exp};
    state.refresh_tokens[refresh] = user_id;
    save();
    return Json{{"accessToken", access}, {"refreshToken", refresh}};
}

std::optional<std::string> Standin::authorize(const Request& req, Response& res) {
    auto header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    std::lock_guard lock(mutex);
    if (header.rfind(prefix, 0) == 0) {
        auto it = state.access_tokens.find(header.substr(prefix.size()));
        if (it != state.access_tokens.end() && it->second.expires_at > now()) return it->second.user_id;
    }
    send_error(res, 401, "Your session has ended.", "UNAUTHORIZED");
    return std::nullopt;
}

// What a version too old may no longer use: the API under /v1/, but the update check and
// releases (how it updates) and the executors' work (their own versions are checked apart).
static bool refused_when_too_old(const std::string& path) {
    if (!path.starts_with("/v1/") || path.starts_with("/v1/app/") || path.starts_with("/v1/releases")) return false;
    return !(path.starts_with("/v1/devices/") && path.find("/work") != std::string::npos);
}

// An entry is "*", a path, or a method and a path ("POST /v1/devices"): the program's own
// registration shares its path with the device list the page reads.
bool Standin::matches(const std::vector<std::string>& paths, const std::string& method, const std::string& path) const {
    for (const auto& p : paths)
        if (p == "*" || p == path || p == method + " " + path) return true;
    return false;
}

void Standin::route(const std::string& method, const std::string& pattern, Handler handler) {
    auto wrapped = [this, method, handler](const Request& req, Response& res) {
        bool stall, html, fail, refuse, too_old, control = req.path.rfind("/_standin/", 0) == 0;
        {
            std::lock_guard lock(counts_mutex_);
            ++counts_[method + " " + req.path];
            if (!control) {
                // The method as it arrived, which may differ from the route's (a HEAD on a GET).
                received_.push_back(Json{{"method", req.method}, {"target", req.target}, {"body", req.body}});
                if (received_.size() > 100) received_.erase(received_.begin());
            }
        }
        int delay = 0;
        std::optional<Switches::Redirect> redirect;
        {
            std::lock_guard lock(mutex);
            if (auto it = switches.redirect.find(req.path); !control && it != switches.redirect.end())
                redirect = it->second;
            stall = !control && matches(switches.stall, req.method, req.path);
            html = !control && matches(switches.html500, req.method, req.path);
            fail = !control && matches(switches.fail422, req.method, req.path);
            refuse = !control && matches(switches.unauthorized, req.method, req.path);
            too_old = switches.update_required && refused_when_too_old(req.path);
            if (auto it = switches.delay_ms.find(req.path); !control && it != switches.delay_ms.end())
                delay = it->second;
        }
        if (stall) {
            log("stalling " + method + " " + req.path);
            // Accept and say nothing, until the switch is released or the server stops.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (stopping_) return;
                std::lock_guard lock(mutex);
                if (!matches(switches.stall, req.method, req.path)) break;
            }
            send_error(res, 503, "Released from a stall.", "STALLED");
            return;
        }
        if (delay > 0) {
            for (int waited = 0; waited < delay && !stopping_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // NOTE: this server reads no body of a GET: the connection cannot carry another request.
        if (req.method == "GET" && std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > 0)
            res.set_header("Connection", "close");
        if (redirect) {
            res.status = redirect->status;
            res.set_header("Location", redirect->location);
            return;
        }
        if (html) {
            res.status = 500;
            res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
            return;
        }
        if (refuse) {
            send_error(res, 401, "Your session has ended.", "UNAUTHORIZED");
            return;
        }
        if (too_old) {
            send_error(res, 426, "This version of Korimel is no longer supported. Update to continue.",
                       "APP_UPDATE_REQUIRED");
            return;
        }
        if (fail) {
            send_error(res, 422, "The request could not be processed.", "VALIDATION_FAILED",
                       {"email: must be a valid address", "password: too short"});
            return;
        }
        handler(req, res);
    };
    if (method == "GET")
        server_->Get(pattern, wrapped);
    else if (method == "POST")
        server_->Post(pattern, wrapped);
    else if (method == "PATCH")
        server_->Patch(pattern, wrapped);
    else if (method == "DELETE")
        server_->Delete(pattern, wrapped);
    else if (method == "PUT")
        server_->Put(pattern, wrapped);
}

std::expected<int, std::string> Standin::bind() {
    int port = options_.port;
    if (port == 0)
        port = server_->bind_to_any_port(options_.host);
    else if (!server_->bind_to_port(options_.host, port))
        port = -1;
    if (port < 0) {
        // The bind's own error: the library only closes the socket after it.
        const int error = errno;
        if (error == EADDRINUSE)
            return std::unexpected("port " + std::to_string(options_.port) + " on " + options_.host +
                                   " is already taken: another service listens there");
        return std::unexpected("cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " +
                               std::strerror(error));
    }
    // The library listens with a backlog of 5: a burst of connections (a program's start, the
    // tests' parallel requests) would overflow it and wait out the client's retry of the
    // connection. Listening again only changes the backlog.
    ::listen(listening_socket_, kListenBacklog);
    return port;
}

void Standin::serve() { server_->listen_after_bind(); }

void Standin::stop() {
    stopping_ = true;
    server_->stop();
}

void Standin::log(const std::string& line) {
    std::lock_guard lock(log_mutex_);
    std::cout << "[standin] " << line << std::endl;
}

std::map<std::string, int> Standin::request_counts() {
    std::lock_guard lock(counts_mutex_);
    return counts_;
}

void Standin::reset_counts() {
    std::lock_guard lock(counts_mutex_);
    counts_.clear();
    received_.clear();
}

Json Standin::received() {
    std::lock_guard lock(counts_mutex_);
    return Json(received_);
}

void Standin::save() {
    if (!options_.state_file) return;
    Json j;
    j["nextId"] = state.next_id;
    for (const auto& [id, u] : state.users)
        j["users"].push_back({{"id", u.id}, {"email", u.email}, {"password", u.password}, {"role", u.role}});
    for (const auto& [id, r] : state.registrations)
        j["registrations"].push_back({{"id", r.id},
                                      {"email", r.email},
                                      {"password", r.password},
                                      {"code", r.code},
                                      {"expiresAt", r.expires_at},
                                      {"failedAttempts", r.failed_attempts}});
    for (const auto& [t, user] : state.refresh_tokens) j["refreshTokens"][t] = user;
    for (const auto& [t, g] : state.access_tokens)
        j["accessTokens"][t] = {{"user", g.user_id}, {"expiresAt", g.expires_at}};
    for (const auto& d : state.devices)
        j["devices"].push_back({{"id", d.id},
                                {"userId", d.user_id},
                                {"name", d.name},
                                {"credential", d.credential},
                                {"createdAt", d.created_at}});
    auto tmp = *options_.state_file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << j.dump(2);
    }
    std::filesystem::rename(tmp, *options_.state_file);
}

void Standin::load() {
    if (!options_.state_file || !std::filesystem::exists(*options_.state_file)) return;
    std::ifstream in(*options_.state_file);
    auto j = Json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        log("ignoring unreadable state file " + options_.state_file->string());
        return;
    }
    state.next_id = j.value("nextId", 1u);
    for (const auto& u : j.value("users", Json::array()))
        state.users[u["id"]] = User{u["id"], u["email"], u["password"], u.value("role", "user")};
    for (const auto& r : j.value("registrations", Json::array()))
        state.registrations[r["id"]] =
            Registration{r["id"], r["email"], r["password"], r["code"], r["expiresAt"], r["failedAttempts"]};
    // NOTE: items() refers to its object; the object is named so that it outlives the loop (a
    // temporary from value() would be gone before the first pass).
    const Json refresh_tokens = j.value("refreshTokens", Json::object());
    for (const auto& [t, user] : refresh_tokens.items()) state.refresh_tokens[t] = user;
    const Json access_tokens = j.value("accessTokens", Json::object());
    for (const auto& [t, g] : access_tokens.items()) state.access_tokens[t] = AccessGrant{g["user"], g["expiresAt"]};
    for (const auto& d : j.value("devices", Json::array()))
        state.devices.push_back(Device{d["id"], d["userId"], d["name"], d["credential"], d["createdAt"]});
}

}  // namespace standin

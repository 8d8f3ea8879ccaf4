// Accounts: registration with an e-mail code (written to the log), sign-in, renewal with
// rotating refresh tokens, sign-out and the account.
#include "standin.hpp"

namespace standin {

namespace {

// Linear scan with an exact, case-sensitive e-mail match. The pointer points into state.users, so
// callers use it only while they hold s.mutex.
const User* find_user(const State& state, const std::string& email) {
    for (const auto& [id, u] : state.users)
        if (u.email == email) return &u;
    return nullptr;
}

// A missing or non-string member becomes the empty string, which the checks below then treat as a
// wrong or blank value.
std::string text_of(const Json& body, const char* name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void send_code(Standin& s, Registration& r) {
    // The hex value modulo 900000, plus 100000, always gives six digits from 100000 to 999999. For
    // example, 0x0f4240 is 1000000, which gives 100000 + 100000 = 200000.
    r.code = std::to_string(100000 + std::stoul(s.random_hex(3), nullptr, 16) % 900000);
    r.expires_at = s.now() + s.options().code_ttl_secs;
    // Every new code, including a resent one, clears the failed-attempt count.
    r.failed_attempts = 0;
    s.log("verification code for " + r.email + " (registration " + r.id + "): " + r.code);
}

}  // namespace

void add_auth_routes(Standin& s) {
    s.route("POST", "/auth/register", [&s](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body) return send_error(res, 400, "The request body is not JSON.", "BAD_REQUEST");
        std::string email = text_of(*body, "email"), password = text_of(*body, "password");
        std::vector<std::string> details;
        // Both problems are collected, so one 422 answer can name the address and the password
        // together.
        if (email.find('@') == std::string::npos) details.push_back("email: enter a valid e-mail address");
        if (password.size() < 8) details.push_back("password: use at least 8 characters");
        if (!details.empty())
            return send_error(res, 422, "Check the e-mail address and password.", "VALIDATION_FAILED", details);
        std::lock_guard lock(s.mutex);
        // Only verified accounts count here; several pending registrations for one address can
        // coexist.
        if (find_user(s.state, email))
            return send_error(res, 409, "An account with this e-mail already exists.", "EMAIL_TAKEN");
        Registration r{s.new_id("reg"), email, password, "", 0, 0};
        send_code(s, r);
        s.state.registrations[r.id] = r;
        s.save();
        send_json(res, 201, Json{{"registrationId", r.id}});
    });

    s.route("POST", "/auth/verify-email", [&s](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body) return send_error(res, 400, "The request body is not JSON.", "BAD_REQUEST");
        std::lock_guard lock(s.mutex);
        auto it = s.state.registrations.find(text_of(*body, "registrationId"));
        if (it == s.state.registrations.end())
            return send_error(res, 404, "This registration was not found.", "REGISTRATION_NOT_FOUND");
        auto& r = it->second;
        // Checked before expiry and before the code itself: after five wrong codes, even the right
        // one gets 429 until a resend resets the count.
        if (r.failed_attempts >= 5)
            return send_error(res, 429, "Too many attempts. Ask for a new code.", "TOO_MANY_ATTEMPTS");
        if (r.expires_at <= s.now())
            return send_error(res, 410, "The code has expired. Ask for a new one.", "CODE_EXPIRED");
        // The wrong guess is saved, so the count survives a restart.
        if (text_of(*body, "code") != r.code) {
            ++r.failed_attempts;
            s.save();
            return send_error(res, 404, "That code is not right.", "INVALID_CODE");
        }
        // If another registration for this address was verified first, no second account is made,
        // but this registration is still used up.
        if (!find_user(s.state, r.email)) {
            User u{s.new_id("usr"), r.email, r.password, "user"};
            s.state.users[u.id] = u;
        }
        s.state.registrations.erase(it);
        s.save();
        send_json(res, 200, Json{{"verified", true}});
    });

    s.route("POST", "/auth/resend-verification", [&s](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body) return send_error(res, 400, "The request body is not JSON.", "BAD_REQUEST");
        std::lock_guard lock(s.mutex);
        auto it = s.state.registrations.find(text_of(*body, "registrationId"));
        if (it == s.state.registrations.end())
            return send_error(res, 404, "This registration was not found.", "REGISTRATION_NOT_FOUND");
        send_code(s, it->second);
        s.save();
        res.status = 204;
    });

    s.route("POST", "/auth/login", [&s](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body) return send_error(res, 400, "The request body is not JSON.", "BAD_REQUEST");
        std::lock_guard lock(s.mutex);
        const User* u = find_user(s.state, text_of(*body, "email"));
        // An unknown address and a wrong password give the same 401. The password is compared as
        // stored, in plain text.
        if (!u || u->password != text_of(*body, "password"))
            return send_error(res, 401, "Wrong e-mail address or password.", "INVALID_CREDENTIALS");
        send_json(res, 200, s.issue_tokens(u->id));
    });

    s.route("POST", "/auth/refresh", [&s](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body) return send_error(res, 400, "The request body is not JSON.", "BAD_REQUEST");
        std::lock_guard lock(s.mutex);
        auto it = s.state.refresh_tokens.find(text_of(*body, "refreshToken"));
        // When switches.refresh401 is set, every refresh fails, valid token or not.
        if (s.switches.refresh401 || it == s.state.refresh_tokens.end())
            return send_error(res, 401, "The refresh token is no longer valid.", "INVALID_REFRESH_TOKEN");
        // The user id is copied before erase, because erase invalidates `it`.
        std::string user = it->second;
        s.state.refresh_tokens.erase(it);  // rotation: each refresh token works once
        send_json(res, 200, s.issue_tokens(user));
    });

    s.route("POST", "/auth/logout", [&s](const Request& req, Response& res) {
        auto body = json_body(req);
        std::lock_guard lock(s.mutex);
        // Answers 204 whatever happens: no body, an unknown token, or a token already used are all
        // accepted, since erasing a missing key does nothing.
        if (body) s.state.refresh_tokens.erase(text_of(*body, "refreshToken"));
        s.save();
        res.status = 204;
    });

    s.route("GET", "/account", [&s](const Request& req, Response& res) {
        auto user = s.authorize(req, res);
        if (!user) return;
        std::lock_guard lock(s.mutex);
        // at() throws if the authorized id has no user entry.
        const auto& u = s.state.users.at(*user);
        send_json(res, 200, Json{{"id", u.id}, {"email", u.email}, {"role", u.role}});
    });
}

}  // namespace standin

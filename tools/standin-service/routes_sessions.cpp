// Chat sessions, their history, the messages that start runs, a run's status and its cancel,
// the answer to an asset-library question, and the models the assistant offers.
#include <algorithm>
#include <utility>

#include "assistant.hpp"

namespace standin {

namespace {

// Titles are cut to this many characters, not bytes: a title of 120 two-byte characters keeps all
// 240 bytes.
constexpr std::size_t kTitleChars = 120;

// Built on the first call as a function-local static and shared by every caller. GET
// /v1/agent/models sends it as it is, and message_problems checks "model" and "reasoning" against
// its "models" and "reasoning_levels" lists. A model added here is therefore both offered and
// accepted.
const Json& agent_models() {
    static const Json models = {{"models", Json::array({"korimel-studio", "korimel-swift", "aster-vision"})},
                                {"default_model", "korimel-studio"},
                                {"reasoning_levels", Json::array({"low", "medium", "high"})},
                                {"default_reasoning", "medium"},
                                {"details",
                                 {{{"id", "korimel-studio"},
                                   {"label", "Korimel Studio"},
                                   {"maker", "Korimel"},
                                   {"reasoning", true},
                                   {"inputs", Json::array({"text", "image"})}},
                                  {{"id", "korimel-swift"},
                                   {"label", "Korimel Swift"},
                                   {"maker", "Korimel"},
                                   {"reasoning", false},
                                   {"inputs", Json::array({"text"})}},
                                  {{"id", "aster-vision"},
                                   {"label", "Aster Vision"},
                                   {"maker", "Aster Labs"},
                                   {"reasoning", true},
                                   {"inputs", Json::array({"text", "image"})}}}}};
    return models;
}

// Compares with Json equality, so a value of another type, such as 5 or null, never matches a list
// of strings, and an empty list matches nothing.
bool one_of(const Json& value, const Json& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// A title cut to its first 120 characters (not bytes: a cut never splits a character).
std::string cut_title(const std::string& title) {
    std::size_t chars = 0, at = 0;
    // A character is counted at each byte that is not a UTF-8 continuation byte (10xxxxxx). The
    // loop stops on the lead byte of the 121st character, so `at` ends as the byte offset just
    // before it. Example: 121 two-byte characters stop at at = 240, which keeps 120 characters.
    for (; at < title.size(); ++at)
        if ((static_cast<unsigned char>(title[at]) & 0xC0) != 0x80 && ++chars > kTitleChars) break;
    // A title of 120 characters or fewer runs the loop to its end, so the whole title is returned.
    return title.substr(0, at);
}

// Reads ?limit as a decimal count. When the parameter is absent, zero or not a number (strtoul
// gives 0), the fallback is used. Values above 1000 are capped, so limit=5000 gives 1000 and
// limit=abc gives the fallback. A leading minus wraps to a large unsigned value and also lands on
// 1000.
std::size_t limit_param(const Request& req, std::size_t fallback) {
    if (!req.has_param("limit")) return fallback;
    auto n = std::strtoul(req.get_param_value("limit").c_str(), nullptr, 10);
    return n == 0 ? fallback : std::min<std::size_t>(n, 1000);
}

// What's wrong with a message request, as the details of a 422; empty when nothing.
std::vector<std::string> message_problems(const Json& body) {
    // Collects every failing field instead of stopping at the first one, so a single 422 lists
    // them all.
    std::vector<std::string> problems;
    const auto& models = agent_models();
    // The "message" field must be present and a string. Every later read of it depends on this
    // check.
    if (!body.contains("message") || !body["message"].is_string()) problems.push_back("message: required text");
    if (body.contains("model") && !one_of(body["model"], models["models"]))
        problems.push_back("model: not one of the offered models");
    if (body.contains("reasoning") && !one_of(body["reasoning"], models["reasoning_levels"]))
        problems.push_back("reasoning: low, medium or high");
    if (body.contains("assets") && !one_of(body["assets"], Json::array({"ask", "always", "never"})))
        problems.push_back("assets: ask, always or never");
    if (body.contains("attachments")) {
        const auto& list = body["attachments"];
        // An "attachments" value that is not an array gives one problem. An array is scanned item
        // by item.
        if (!list.is_array())
            problems.push_back("attachments: a list");
        else
            for (const auto& a : list)
                if (!a.is_object() || !a.value("id", Json()).is_string() || !a.value("name", Json()).is_string() ||
                    !a.value("kind", Json()).is_string()) {
                    // Stops at the first bad attachment, so the 422 carries this line once however
                    // many attachments fail.
                    problems.push_back("attachments: each needs an id, a name and a kind");
                    break;
                }
    }
    // Runs only when nothing else failed, because it reads "message" as a string, which is
    // guaranteed only after the first check passed. A message of spaces, tabs and newlines alone
    // is accepted when at least one attachment comes with it. Example: {"message":"  "} with no
    // attachments gives "message: empty, and no attachments".
    if (problems.empty() && body["message"].get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos &&
        body.value("attachments", Json::array()).empty())
        problems.push_back("message: empty, and no attachments");
    return problems;
}

// The attachments of a message as the history gives them back: numbered from 1.
Json history_attachments(const Json& sent) {
    // Numbers the attachments from 1 in the order they were sent. Missing optional fields get
    // defaults: media_type application/octet-stream, bytes 0, sha256 empty and meta {}. The id,
    // name and kind are copied as message_problems required them.
    Json out = Json::array();
    int ordinal = 1;
    for (const auto& a : sent)
        out.push_back(Json{{"id", a["id"]},
                           {"ordinal", ordinal++},
                           {"name", a["name"]},
                           {"kind", a["kind"]},
                           {"media_type", a.value("media_type", "application/octet-stream")},
                           {"bytes", a.value("bytes", 0)},
                           {"sha256", a.value("sha256", "")},
                           {"meta", a.value("meta", Json::object())}});
    return out;
}

// The 402 for a message when the account cannot run: the forced refusal, or the summary's block.
std::optional<std::string> usage_refusal(Standin& s, Assistant& a) {
    {
        // Called while the assistant's mutex is held, so Standin's mutex is taken inside it. A
        // non-empty forced switch wins over the billing summary, and its text becomes the error
        // code.
        std::lock_guard lock(s.mutex);
        if (!s.switches.usage_refusal.empty()) return s.switches.usage_refusal;
    }
    // Running is allowed when billing is null, unlimited, not enforced ("enforced" defaults to
    // true when absent), or when can_run is true or absent. Only an enforced, limited summary with
    // can_run false refuses.
    const Json& billing = a.billing;
    if (billing.is_null() || billing.value("unlimited", false) || !billing.value("enforced", true) ||
        billing.value("can_run", true))
        return std::nullopt;
    // A blocked_reason of subscription_required maps to SUBSCRIPTION_REQUIRED. Any other reason,
    // including none, maps to USAGE_LIMIT_REACHED.
    return billing["blocked_reason"] == "subscription_required" ? "SUBSCRIPTION_REQUIRED" : "USAGE_LIMIT_REACHED";
}

}  // namespace

void add_session_routes(Standin& s, std::shared_ptr<Assistant> a) {
    // Appends each request's target under the assistant's mutex. Every route calls it before
    // authorize, so rejected requests are recorded too.
    auto record = [a](const Request& req) {
        std::lock_guard lock(a->mutex);
        a->targets.push_back(req.target);
    };

    // Newest first.
    s.route("GET", "/v1/sessions", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        std::lock_guard lock(a->mutex);
        Json list = Json::array();
        // Walks the user's sessions newest first and adds them only while the list is shorter than
        // the limit. limit_param is evaluated on each pass, and its default here is 100.
        for (auto* session : a->newest_first(*user))
            if (list.size() < limit_param(req, 100)) list.push_back(a->session_json(*session));
        send_json(res, 200, list);
    });

    // Body: {"title", "device_id" (text or null), "workspace_id" (text or null)}. Without a
    // folder the session works in the one its computer's executor is linked to, else in a
    // folder of its own.
    s.route("POST", "/v1/sessions", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        auto body = json_body(req);
        std::vector<std::string> problems;
        // A missing or unparsable body gets this problem and also fails both checks below, so it
        // answers with all three problems.
        if (!body || !(*body)["title"].is_string()) problems.push_back("title: required text");
        // Accepts a field that is absent, null or a non-empty string. An empty string counts as
        // invalid, and without a body the check is false.
        auto text_or_null = [&](const char* name) {
            return body && (!body->contains(name) || (*body)[name].is_null() ||
                            ((*body)[name].is_string() && !(*body)[name].get<std::string>().empty()));
        };
        if (!text_or_null("device_id")) problems.push_back("device_id: a device id or null");
        if (!text_or_null("workspace_id")) problems.push_back("workspace_id: a folder id or null");
        if (!problems.empty()) return send_error(res, 422, "The session is malformed.", "VALIDATION_FAILED", problems);
        ChatSession session;
        session.user_id = *user;
        // The title is already known to be a string here, because the 422 above returned
        // otherwise.
        session.title = cut_title((*body)["title"]);
        session.device_id = body->value("device_id", Json());
        // An absent or null folder becomes the empty string, which means "not chosen" in the two
        // fallbacks below.
        session.workspace_id = body->value("workspace_id", Json()).is_string() ? (*body)["workspace_id"] : "";
        // The device must exist in Standin's state and belong to this user. Another user's device
        // gets the same 422 as an unknown one.
        if (session.device_id.is_string()) {
            std::lock_guard lock(s.mutex);
            if (std::none_of(s.state.devices.begin(), s.state.devices.end(),
                             [&](const Device& d) { return d.id == session.device_id && d.user_id == *user; }))
                return send_error(res, 422, "That computer is not one of yours.", "VALIDATION_FAILED",
                                  {"device_id: unknown device"});
        }
        // With no folder given, the session takes the folder linked to its device's executor, if
        // work->linked finds one.
        if (session.workspace_id.empty() && session.device_id.is_string())
            if (auto linked = a->work->linked(session.device_id)) session.workspace_id = linked->workspace_id;
        {
            std::lock_guard lock(s.mutex);
            // The service names sessions by UUID, the only form the attachment commands take.
            session.id = uuid_v4(s);
            // Without a device, or with a device that has no link, the session gets a fresh folder
            // named "ws_" plus random hex.
            if (session.workspace_id.empty()) session.workspace_id = "ws_" + s.random_hex(8);
        }
        std::lock_guard lock(a->mutex);
        // Forces created_ms above every stored session's, across all users, so newest_first has a
        // strict order. Example: now is 1000 and a session already has 1000, so the new one gets
        // 1001.
        session.created_ms = now_ms();
        for (const auto& [id, other] : a->sessions)  // one order, even within a millisecond
            session.created_ms = std::max(session.created_ms, other.created_ms + 1);
        // The map keeps its own copy, and the reply is built from that stored entry.
        auto& stored = a->sessions[session.id] = session;
        send_json(res, 201, a->session_json(stored));
    });

    s.route("PATCH", R"(/v1/sessions/([A-Za-z0-9_-]+))", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        auto body = json_body(req);
        // The title is checked before the lock and the lookup, so a bad body gets a 422 even for a
        // session that does not exist.
        if (!body || !(*body)["title"].is_string())
            return send_error(res, 422, "A title is required.", "VALIDATION_FAILED", {"title: required"});
        std::lock_guard lock(a->mutex);
        // When session_of finds no session for this user, the reply is 404, for an unknown id and
        // for someone else's session alike.
        auto* session = a->session_of(*user, req.matches[1]);
        if (!session) return send_error(res, 404, "Session not found.", "NOT_FOUND");
        session->title = cut_title((*body)["title"]);
        send_json(res, 200, a->session_json(*session));
    });

    s.route("DELETE", R"(/v1/sessions/([A-Za-z0-9_-]+))", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        std::lock_guard lock(a->mutex);
        auto* session = a->session_of(*user, req.matches[1]);
        if (!session) return send_error(res, 404, "Session not found.", "NOT_FOUND");
        // A session with a run still going cannot be deleted. The run must be cancelled or must
        // finish first.
        if (a->running(*session))
            return send_error(res, 409, "This session is still working. Stop the run first.", "RUN_ACTIVE");
        // Removes each of the session's runs from the run table before removing the session
        // itself.
        for (const auto& run : session->runs) a->runs.erase(run);
        a->sessions.erase(session->id);
        // Wakes anything waiting on `changed`. A stream following one of these runs finds the run
        // gone in follow and ends.
        a->changed.notify_all();
        res.status = 204;
    });

    // The session's runs, oldest first: the last `limit` of them.
    s.route("GET", R"(/v1/sessions/([A-Za-z0-9_-]+)/history)", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        std::lock_guard lock(a->mutex);
        auto* session = a->session_of(*user, req.matches[1]);
        if (!session) return send_error(res, 404, "Session not found.", "NOT_FOUND");
        const auto limit = limit_param(req, 100);
        // Keeps the last `limit` runs in their stored order. Example: 250 runs with limit 100 give
        // first = 150, so runs 150 to 249 are sent.
        const auto first = session->runs.size() > limit ? session->runs.size() - limit : 0;
        Json history = Json::array();
        for (auto i = first; i < session->runs.size(); ++i) {
            const auto& run = a->runs.at(session->runs[i]);
            history.push_back(
                Json{{"run_id", run.id},
                     {"status", run.status},
                     {"outcome", run.outcome},
                     {"user_message", run.user_message},
                     {"assistant_message", run.assistant_message.empty() ? Json() : Json(run.assistant_message)},
                     {"attachments", history_attachments(run.attachments)},
                     {"created_at", iso_time(run.created_ms)}});
        }
        send_json(res, 200, history);
    });

    // Body: {"message", "model", "reasoning", "assets", "attachments"}: starts a run, whose
    // scenario the message's words pick (scenario_for).
    s.route("POST", R"(/v1/sessions/([A-Za-z0-9_-]+)/messages)", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        auto body = json_body(req);
        // Without a parsable body the reply is 422 before the session lookup. All other validation
        // happens after the 404 check.
        if (!body)
            return send_error(res, 422, "A message needs text.", "VALIDATION_FAILED", {"message: required text"});
        std::string run_id;
        {
            std::lock_guard lock(a->mutex);
            auto* session = a->session_of(*user, req.matches[1]);
            if (!session) return send_error(res, 404, "Session not found.", "NOT_FOUND");
            if (auto problems = message_problems(*body); !problems.empty())
                return send_error(res, 422, "The message is malformed.", "VALIDATION_FAILED", problems);
            // std::exchange reads the pending limit and leaves it empty, so it applies to one
            // message only. It runs before the 402 check below. The order is 404, then 422, then
            // the pending limit, then 402, then 409.
            if (!a->limit_at_message.empty()) a->reach_limit(std::exchange(a->limit_at_message, {}));
            if (auto code = usage_refusal(s, *a)) return send_error(res, 402, "A usage limit was reached.", *code);
            if (a->running(*session))
                return send_error(res, 409, "This session is still working. Wait for the run or stop it.",
                                  "RUN_ACTIVE");
            const std::string message = (*body)["message"];
            auto& run =
                a->start_run(*session, scenario_for(message), message, body->value("attachments", Json::array()));
            run_id = run.id;
            send_json(res, 201, a->run_json(run));
        }
        // play is called after the block has released the assistant's mutex and the 201 has been
        // set. It is given the run's id, not the reference that start_run returned.
        a->play(run_id);
    });

    s.route("GET", R"(/v1/runs/([^/]+))", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        std::lock_guard lock(a->mutex);
        auto it = a->runs.find(req.matches[1]);
        // A run with an empty user_id is visible to any authorized user. Any other run is visible
        // only to its owner.
        if (it == a->runs.end() || (!it->second.user_id.empty() && it->second.user_id != *user))
            return send_error(res, 404, "Run not found.", "NOT_FOUND");
        send_json(res, 200, a->run_json(it->second));
    });

    s.route("POST", R"(/v1/runs/([^/]+)/cancel)", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        std::lock_guard lock(a->mutex);
        auto it = a->runs.find(req.matches[1]);
        // Scripted runs and runs whose user_id is not this user's get 404. Unlike GET
        // /v1/runs/<id>, an empty user_id is not an exception here.
        if (it == a->runs.end() || it->second.scripted() || it->second.user_id != *user)
            return send_error(res, 404, "Run not found.", "NOT_FOUND");
        // The run finishes with status "cancelled" and a result that gives the reason.
        a->finish(it->second, "cancelled", Json{{"outcome", "cancelled"}, {"reason", "Stopped by the artist."}});
        send_json(res, 200, a->run_json(it->second));
    });

    // Body: {"request_id", "decision": "search" or "build"}; 409 once the question no longer waits.
    s.route("POST", R"(/v1/runs/([^/]+)/assets-permission)", [&s, a, record](const Request& req, Response& res) {
        record(req);
        auto user = s.authorize(req, res);
        if (!user) return;
        auto body = json_body(req);
        // The body is checked before the run lookup. Any malformed answer lists both expectations,
        // whichever field failed.
        if (!body || !(*body)["request_id"].is_string() ||
            !one_of((*body)["decision"], Json::array({"search", "build"})))
            return send_error(res, 422, "The answer is malformed.", "VALIDATION_FAILED",
                              {"request_id: required text", "decision: search or build"});
        std::lock_guard lock(a->mutex);
        auto it = a->runs.find(req.matches[1]);
        if (it == a->runs.end() || it->second.scripted() || it->second.user_id != *user)
            return send_error(res, 404, "Run not found.", "NOT_FOUND");
        auto& run = it->second;
        // Answers 409 when the run has ended, no question is pending, or the request_id names a
        // different question.
        if (!run.running() || run.asked_request.empty() || run.asked_request != (*body)["request_id"])
            return send_error(res, 409, "This question is no longer waiting for an answer.", "QUESTION_NOT_WAITING");
        // Stores the decision and clears the pending question, so a second answer to the same
        // question gets 409. notify_all then wakes the threads waiting on `changed`.
        run.asset_decision = (*body)["decision"];
        run.asked_request.clear();
        a->changed.notify_all();
        send_json(res, 200, Json{{"request_id", (*body)["request_id"]}, {"decision", run.asset_decision}});
    });

    // Needs only a signed-in user. The list is the same for everyone.
    s.route("GET", "/v1/agent/models", [&s, record](const Request& req, Response& res) {
        record(req);
        if (!s.authorize(req, res)) return;
        send_json(res, 200, agent_models());
    });
}

}  // namespace standin

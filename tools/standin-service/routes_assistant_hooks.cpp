// Test-only control of the assistant under /_standin/: start a run of a named scenario, break a
// run's streams off, give a session a long history, set how fast runs play, and set the
// account's billing.
#include "assistant.hpp"

namespace standin {

void add_assistant_hooks(Standin& s, std::shared_ptr<Assistant> a) {
    // Every session of every account, newest first, with its owner.
    s.route("GET", "/_standin/sessions", [a](const Request&, Response& res) {
        std::lock_guard lock(a->mutex);
        Json list = Json::array();
        for (auto* session : a->newest_first("")) {
            auto j = a->session_json(*session);
            j["user_id"] = session->user_id;
            j["run_ids"] = session->runs;
            list.push_back(j);
        }
        send_json(res, 200, list);
    });

    // Body: {"scenario" (default "default"), "message" (default: a sentence), and for "deltas"
    // "deltas" and "perSecond"}. Answers 201 with the run as the message request would.
    s.route("POST", R"(/_standin/sessions/([A-Za-z0-9_-]+)/runs)", [a](const Request& req, Response& res) {
        auto body = json_body(req).value_or(Json::object());
        const std::string scenario = body.value("scenario", "default");
        if (!known_scenario(scenario)) return send_error(res, 400, "No such scenario: " + scenario, "BAD_REQUEST");
        std::string run_id;
        {
            std::lock_guard lock(a->mutex);
            auto it = a->sessions.find(req.matches[1]);
            if (it == a->sessions.end()) return send_error(res, 404, "Session not found.", "NOT_FOUND");
            if (a->running(it->second)) return send_error(res, 409, "This session is still working.", "RUN_ACTIVE");
            auto& run = a->start_run(it->second, scenario, body.value("message", "Light the scene and add a lantern."),
                                     Json::array());
            run.options = body;
            run_id = run.id;
            send_json(res, 201, a->run_json(run));
        }
        a->play(run_id);
    });

    // Breaks the run's open streams off now, or with {"afterEventId": n} the next stream that
    // sends event n right after it (for resuming from a known event).
    s.route("POST", R"(/_standin/runs/([^/]+)/drop)", [a](const Request& req, Response& res) {
        auto body = json_body(req).value_or(Json::object());
        std::lock_guard lock(a->mutex);
        auto it = a->runs.find(req.matches[1]);
        if (it == a->runs.end() || it->second.scripted()) return send_error(res, 404, "Run not found.", "NOT_FOUND");
        if (body.contains("afterEventId"))
            it->second.drop_after = body.value("afterEventId", std::uint64_t{0});
        else
            ++it->second.drops;
        a->changed.notify_all();
        res.status = 204;
    });

    // Body: {"runs": n (default 1), "events": m (events per run; default the default scenario's
    // own), "answer": text (each run's whole answer, in one delta, in place of the scenario's
    // steps)}: that many finished runs, oldest first, before the session's own. Answers {"runIds"}.
    s.route("POST", R"(/_standin/sessions/([A-Za-z0-9_-]+)/history)", [a](const Request& req, Response& res) {
        auto body = json_body(req).value_or(Json::object());
        const auto count = body.value("runs", 1);
        const auto events = body.value("events", 0);
        const auto answer = body.contains("answer") && body["answer"].is_string()
                                ? std::optional<std::string>(body["answer"].get<std::string>())
                                : std::nullopt;
        if (count < 0 || count > 1000 || events < 0 || events > 1'000'000)
            return send_error(res, 400, "runs: 0 to 1000; events: 0 to 1000000.", "BAD_REQUEST");
        std::lock_guard lock(a->mutex);
        auto it = a->sessions.find(req.matches[1]);
        if (it == a->sessions.end()) return send_error(res, 404, "Session not found.", "NOT_FOUND");
        if (a->running(it->second)) return send_error(res, 409, "This session is still working.", "RUN_ACTIVE");
        auto& session = it->second;
        const auto older = session.runs;
        session.runs.clear();
        Json ids = Json::array();
        const auto start = now_ms() - std::int64_t{count} * 120'000 - 3'600'000;
        for (int i = 0; i < count; ++i)
            ids.push_back(a->made_run(session, start + std::int64_t{i} * 120'000, static_cast<std::size_t>(events),
                                      answer ? &*answer : nullptr)
                              .id);
        session.runs.insert(session.runs.end(), older.begin(), older.end());
        send_json(res, 200, Json{{"runIds", ids}});
    });

    // Body: any of {"speed" (1: real time; 10: ten times faster; 0: no pauses), "keepAliveMs",
    // "approvalSeconds" (how long a scene change or an asset question waits for the artist),
    // "lateAnswerMs" (how long a run waits for an outcome on its way once its change expired)}.
    s.route("POST", "/_standin/timing", [a](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body) return send_error(res, 400, "The request body is not JSON.", "BAD_REQUEST");
        std::lock_guard lock(a->mutex);
        auto& t = a->timing;
        if (body->contains("speed")) t.speed = std::max(0.0, body->value("speed", 1.0));
        if (body->contains("keepAliveMs")) t.keep_alive_ms = std::max(10, body->value("keepAliveMs", 15000));
        if (body->contains("approvalSeconds")) t.approval_secs = std::max(0, body->value("approvalSeconds", 120));
        if (body->contains("lateAnswerMs")) t.late_answer_ms = std::max(0, body->value("lateAnswerMs", 2000));
        send_json(res, 200,
                  Json{{"speed", t.speed},
                       {"keepAliveMs", t.keep_alive_ms},
                       {"approvalSeconds", t.approval_secs},
                       {"lateAnswerMs", t.late_answer_ms}});
    });

    // Body: {"reset": true} (the starting summary, no limit), {"none": true} (the account has no
    // billing: 404), {"summary": {...}} (members merged into the summary), {"limitReached":
    // "session_limit", "week_limit" or ""}, {"limitReachedAtMessage": the same windows} (reached
    // by the next message). Answers the summary (null for none).
    s.route("POST", "/_standin/billing", [a](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body) return send_error(res, 400, "The request body is not JSON.", "BAD_REQUEST");
        std::lock_guard lock(a->mutex);
        if (body->value("reset", false)) {
            a->billing = default_billing(now_ms());
            a->limit_reached.clear();
            a->limit_at_message.clear();
        }
        if (body->value("none", false)) a->billing = nullptr;
        if (body->contains("summary") && (*body)["summary"].is_object()) {
            if (a->billing.is_null()) a->billing = default_billing(now_ms());
            a->billing.merge_patch((*body)["summary"]);
        }
        if (body->contains("limitReached")) a->reach_limit(body->value("limitReached", ""));
        if (body->contains("limitReachedAtMessage")) a->limit_at_message = body->value("limitReachedAtMessage", "");
        send_json(res, 200, a->billing);
    });
}

}  // namespace standin

/*
 * Implements the Assistant's bookkeeping: UTC timestamps, random run ids, JSON views of sessions
 * and runs, the per-run event log that streams read, run endings, the billing block, and the
 * threads that play runs. Every method here except play and join_players expects the caller to
 * hold `mutex`; emit and finish wake `changed` so waiting streams see new events. A run is stored
 * by start_run, gets events through emit, and ends once through finish. After that, emit refuses
 * anything more.
 */
#include "assistant.hpp"

#include <algorithm>
#include <ctime>

namespace standin {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Splits the milliseconds into whole UTC seconds and a three-digit fraction: 1500 gives
// "1970-01-01T00:00:01.500Z".
std::string iso_time(std::int64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms % 1000));
    return std::string(text) + millis;
}

// Forces digit 12 to '4' and maps digit 16 onto 8, 9, a or b (an 'e', which is 14, gives 14 % 4 =
// 2, so 'a'), then groups the digits 8-4-4-4-12.
std::string uuid_v4(Standin& s) {
    auto hex = s.random_hex(16);
    hex[12] = '4';
    hex[16] = "89ab"[std::stoi(hex.substr(16, 1), nullptr, 16) % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

Json Assistant::session_json(const ChatSession& session) const {
    return Json{{"id", session.id},
                {"title", session.title},
                {"device_id", session.device_id},
                {"workspace_id", session.workspace_id},
                {"created_at", iso_time(session.created_ms)},
                {"running", running(session)}};
}

Json Assistant::run_json(const Run& run) const {
    // A scripted run always reports "running": running() is false for it, so finish never changes
    // its status.
    return Json{{"id", run.id},
                {"session_id", run.session_id},
                {"status", run.scripted() ? "running" : run.status},
                {"outcome", run.outcome},
                {"created_at", iso_time(run.created_ms)},
                {"finished_at", run.finished_ms ? Json(iso_time(run.finished_ms)) : Json()}};
}

bool Assistant::running(const ChatSession& session) const {
    // A session runs only while its newest run does; a newest id missing from `runs` counts as not
    // running.
    if (session.runs.empty()) return false;
    auto it = runs.find(session.runs.back());
    return it != runs.end() && it->second.running();
}

std::vector<const ChatSession*> Assistant::newest_first(const std::string& user) const {
    std::vector<const ChatSession*> list;
    for (const auto& [id, session] : sessions)
        if (user.empty() || session.user_id == user) list.push_back(&session);
    // The stable sort keeps id order among sessions created in the same millisecond.
    std::stable_sort(list.begin(), list.end(), [](auto* l, auto* r) { return l->created_ms > r->created_ms; });
    return list;
}

ChatSession* Assistant::session_of(const std::string& user, const std::string& id) {
    auto it = sessions.find(id);
    // Another user's session is answered just like an unknown id.
    return it == sessions.end() || it->second.user_id != user ? nullptr : &it->second;
}

bool Assistant::emit(Run& run, const std::string& name, Json data) {
    // Stream event ids are positions in `events`, counting from 1, so a stream can resume by id;
    // delta text also builds up the run's whole answer.
    if (!run.running()) return false;
    if (name == "assistant_delta") run.assistant_message += data.value("text", "");
    Json envelope{{"version", 1}, {"run_id", run.id}, {"data", std::move(data)}, {"at", iso_time(now_ms())}};
    run.events.push_back(StreamEvent{run.events.size() + 1, name, envelope.dump()});
    changed.notify_all();
    return true;
}

void Assistant::finish(Run& run, const std::string& status, Json outcome) {
    if (!run.running()) return;
    // Both events go out before the status changes, because emit refuses them once the run no
    // longer runs.
    if (outcome.is_object()) emit(run, "run_outcome", outcome);
    emit(run, "run_finished", Json{{"status", status}});
    run.status = status;
    run.outcome = outcome.is_object() ? outcome["outcome"] : Json();
    run.finished_ms = now_ms();
    run.asked_request.clear();
    changed.notify_all();
}

Run& Assistant::start_run(ChatSession& session, const std::string& scenario, const std::string& message,
                          Json attachments) {
    Run run;
    run.id = uuid_v4(service);
    run.session_id = session.id;
    run.user_id = session.user_id;
    run.scenario = scenario;
    run.created_ms = now_ms();
    run.user_message = message;
    run.attachments = std::move(attachments);
    session.runs.push_back(run.id);
    // std::map nodes stay put, so the returned reference survives later insertions.
    auto& stored = runs[run.id] = std::move(run);
    emit(stored, "run_started", Json{{"message", message}, {"scenario", scenario}});
    return stored;
}

Run& Assistant::made_run(ChatSession& session, std::int64_t created_ms, std::size_t events, const std::string* answer) {
    // run_started is stamped now; the creation and finish times are then set back, with
    // finished_ms overriding the one finish wrote.
    Run& run = start_run(session, "default", "Tidy up the scene and light it.", Json::array());
    run.created_ms = created_ms;
    if (answer) {
        emit(run, "assistant_delta", Json{{"text", *answer}});
        finish(run, "completed", Json{{"outcome", "completed"}});
    } else {
        make_finished_run(*this, run, events);
    }
    run.finished_ms = created_ms + 60'000;
    return run;
}

void Assistant::reach_limit(const std::string& window) {
    // Lifting happens only when an existing limit is cleared; clearing when none was reached
    // changes nothing.
    const bool lifted = window.empty() && !limit_reached.empty();
    limit_reached = window;
    if (!billing.is_object()) return;
    if (lifted) {
        billing["can_run"] = true;
        billing["blocked_reason"] = nullptr;
        return;
    }
    if (window.empty()) return;
    auto& usage = billing["usage"][window == "week_limit" ? "week" : "session"];
    usage["used_percent"] = 100;
    usage["state"] = "elapsed";
    // A reached week limit resets in 3 days, a session limit in 5 hours.
    usage["resets_at"] = iso_time(now_ms() + (window == "week_limit" ? 3 * 86'400'000LL : 5 * 3'600'000LL));
    settle_block();
}

void Assistant::settle_block() {
    if (!billing.is_object() || limit_reached.empty()) return;
    const auto& extra = billing["extra_usage"];
    // Extra usage pays only when it is enabled and its balance parses above zero; the default
    // balance "25.00" with enabled false still blocks.
    const bool extra_pays =
        extra.value("enabled", false) && std::strtod(extra.value("balance", "0").c_str(), nullptr) > 0;
    const bool blocked = !limit_reached.empty() && !extra_pays;
    billing["can_run"] = !blocked;
    billing["blocked_reason"] = blocked ? Json(limit_reached) : Json();
}

void Assistant::play(const std::string& run_id) {
    std::lock_guard lock(players_mutex_);
    // A player that ended still holds its thread until joined.
    std::erase_if(players_, [](Player& p) {
        if (!p.done->load()) return false;
        p.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The shared flag lets a later play() join a finished thread without waiting on one that still
    // runs.
    players_.push_back(Player{std::thread([this, run_id, done] {
                                  play_scenario(*this, run_id);
                                  done->store(true);
                              }),
                              done});
}

void Assistant::join_players() {
    std::vector<Player> players;
    {
        std::lock_guard lock(players_mutex_);
        // Swapping under the lock lets the joins wait without holding players_mutex_.
        players.swap(players_);
    }
    for (auto& p : players) p.thread.join();
}

Json default_billing(std::int64_t now) {
    // The starting account sits at 12% of a session window resetting in 3 hours and 34% of a week
    // resetting in 4 days, with extra usage off.
    constexpr std::int64_t hour = 3'600'000, day = 24 * hour;
    return Json{
        {"enforced", true},
        {"can_run", true},
        {"blocked_reason", nullptr},
        {"consent_required", false},
        {"plan",
         {{"key", "studio"},
          {"name", "Studio"},
          {"status", "active"},
          {"source", "subscription"},
          {"renews_at", iso_time(now + 20 * day)},
          {"cancel_at", nullptr}}},
        {"usage",
         {{"session",
           {{"limited", true}, {"used_percent", 12}, {"state", "running"}, {"resets_at", iso_time(now + 3 * hour)}}},
          {"week",
           {{"limited", true}, {"used_percent", 34}, {"state", "running"}, {"resets_at", iso_time(now + 4 * day)}}}}},
        {"extra_usage", {{"enabled", false}, {"balance", "25.00"}, {"expires_at", iso_time(now + 90 * day)}}},
        {"starter_available", false},
        {"unlimited", false},
        {"has_subscription", true}};
}

}  // namespace standin

// The assistant's side of the service: chat sessions, their runs and each run's event stream,
// the models, billing. Runs of the assistant play a scenario (scenarios.cpp) on a thread of their
// own, appending events that any number of streams read, replay and resume; runs scripted by a
// test (POST /_standin/runs) play their script byte for byte instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>

#include "device_work.hpp"
#include "standin.hpp"

namespace standin {

struct ChatSession {
    std::string id, user_id, title;
    Json device_id;  // text, or null for a session without apps
    std::string workspace_id;
    std::int64_t created_ms = 0;
    std::vector<std::string> runs;  // oldest first
};

// One event of a run's stream: its id (1, 2, ... per run), its name and its envelope.
struct StreamEvent {
    std::uint64_t id = 0;
    std::string name, data;
};

struct Run {
    std::string id, session_id, user_id;  // user_id empty: any signed-in user may read it

    // A run scripted by a test plays `script` (see routes_runs.cpp); null for the assistant's.
    Json script;
    std::string line_end = "\n";
    int refuse_401 = 0;                // answer 401 to this many stream requests first
    std::vector<Json> last_event_ids;  // the Last-Event-ID header of each stream request

    std::string scenario;
    Json options = Json::object();   // the scenario's own settings, from the hook that started it
    std::string status = "running";  // "running", "completed", "failed", "cancelled", "interrupted"
    Json outcome;                    // null, or one of the run outcomes
    std::int64_t created_ms = 0, finished_ms = 0;
    std::string user_message, assistant_message;
    Json attachments = Json::array();
    std::vector<StreamEvent> events;
    std::uint64_t drops = 0;       // every drop breaks the run's open streams off
    std::uint64_t drop_after = 0;  // the next stream that sends this event id breaks off after it
    // The asset-library question waiting for the artist ("" when none) and the answer it got.
    std::string asked_request, asset_decision;

    bool scripted() const { return !script.is_null(); }
    bool running() const { return !scripted() && status == "running"; }
};

// How fast runs play. Waits for the artist (approvals, asset questions) are not scaled.
struct Timing {
    double speed = 1.0;  // 10: ten times faster; 0: no pauses at all
    int keep_alive_ms = 15000;
    int approval_secs = 120;
    // How long a run still waits, once its delivered scene change expired, for the executor's
    // outcome on its way.
    int late_answer_ms = 2000;
};

std::int64_t now_ms();
// The account's billing summary as the service starts with it.
Json default_billing(std::int64_t now);

class Assistant {
public:
    Assistant(Standin& service, std::shared_ptr<DeviceWork> work) : service(service), work(std::move(work)) {}
    Assistant(const Assistant&) = delete;
    Assistant& operator=(const Assistant&) = delete;

    Standin& service;
    const std::shared_ptr<DeviceWork> work;

    std::mutex mutex;                 // guards everything below
    std::condition_variable changed;  // a run got an event or changed its state
    std::map<std::string, ChatSession> sessions;
    std::map<std::string, Run> runs;
    std::vector<std::string> targets;  // raw request targets of the session and run API
    Timing timing;
    // The billing summary of every account (null: no billing); the usage window whose limit was
    // reached ("session_limit", "week_limit") or "".
    Json billing = default_billing(now_ms());
    std::string limit_reached;
    // The window whose limit the next message reaches (and is refused for), or "": the page
    // cannot have heard of that limit before it sends.
    std::string limit_at_message;

    // --- caller holds mutex ------------------------------------------------------------------
    Json session_json(const ChatSession& session) const;
    Json run_json(const Run& run) const;
    bool running(const ChatSession& session) const;
    // The sessions of `user` (of everyone when empty), newest first.
    std::vector<const ChatSession*> newest_first(const std::string& user) const;
    // The session of the user, or none.
    ChatSession* session_of(const std::string& user, const std::string& id);
    // Appends an event to a running run; false (and nothing appended) once it no longer runs.
    bool emit(Run& run, const std::string& name, Json data);
    // Ends a running run: "run_outcome" with `outcome` (an object with "outcome" and its reason,
    // or null for none), then "run_finished" with the status.
    void finish(Run& run, const std::string& status, Json outcome);
    // A new running run of `scenario` in the session; its player starts once the lock is released
    // (call play() then).
    Run& start_run(ChatSession& session, const std::string& scenario, const std::string& message, Json attachments);
    // A finished run made at once, with about `events` events (0: the scenario's usual ones).
    Run& made_run(ChatSession& session, std::int64_t created_ms, std::size_t events,
                  const std::string* answer = nullptr);
    // The usage window's limit is reached ("" lifts it): the account is blocked unless it uses
    // its extra usage.
    void reach_limit(const std::string& window);
    // Blocked, or free to run, after the limit and the extra usage.
    void settle_block();

    // Starts the player of a run made by start_run (caller does not hold mutex).
    void play(const std::string& run_id);
    // Waits for every player; the service has stopped.
    void join_players();

private:
    struct Player {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex players_mutex_;
    std::vector<Player> players_;
};

std::string iso_time(std::int64_t ms);
std::string uuid_v4(Standin& s);

// The scenario the words of a message pick ("default", "assets", "failure", "usage_limit", "long").
std::string scenario_for(const std::string& message);
// Those, and "deltas" (a stream of text deltas at a set rate, for benchmarks; hooks only).
bool known_scenario(const std::string& name);
// Plays the run's scenario to its end (scenarios.cpp); on the run's own thread.
void play_scenario(Assistant& a, const std::string& run_id);
// The events of a finished run, made at once (scenarios.cpp).
void make_finished_run(Assistant& a, Run& run, std::size_t events);
// The account's billing summary as the service starts with it.
Json default_billing(std::int64_t now);

// Plays a test's script to the response (routes_runs.cpp), resuming after `last_event_id`.
void serve_script(Standin& s, Response& res, const Run& run, const std::optional<std::string>& last_event_id);

void add_executor_routes(Standin& s, std::shared_ptr<DeviceWork> work);
void add_run_routes(Standin& s, std::shared_ptr<Assistant> a);
void add_session_routes(Standin& s, std::shared_ptr<Assistant> a);
void add_run_stream_routes(Standin& s, std::shared_ptr<Assistant> a);
void add_billing_routes(Standin& s, std::shared_ptr<Assistant> a);
void add_assistant_hooks(Standin& s, std::shared_ptr<Assistant> a);

}  // namespace standin

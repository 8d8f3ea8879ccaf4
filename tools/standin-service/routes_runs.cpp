// Runs scripted by tests, for the program's stream reader: POST /_standin/runs gives a run its
// events with ids, comments as keep-alives, pauses, CRLF line ends, split chunks, clean and
// broken early ends, and generated event floods for benchmarks. Their stream is served by the
// run stream route (routes_runs_stream.cpp) through serve_script.
#include <chrono>
#include <thread>

#include "assistant.hpp"

namespace standin {

namespace {

std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes one run's script to the response. Every wait watches the server's stop flag and the
// client, so a stream that nobody reads ends and stop() never hangs on it.
class ScriptWriter {
public:
    ScriptWriter(Standin& s, httplib::DataSink& sink, std::string line_end)
        : s_(s), sink_(sink), eol_(std::move(line_end)) {}

    // False when the client left or the server stops.
    bool write(const std::string& bytes) {
        if (s_.stopping()) return false;
        if (split_ == 0) return sink_.write(bytes.data(), bytes.size());
        for (std::size_t at = 0; at < bytes.size(); at += split_) {
            if (at > 0 && !pause(split_pause_ms_)) return false;
            auto n = std::min(split_, bytes.size() - at);
            if (!sink_.write(bytes.data() + at, n)) return false;
        }
        return true;
    }

    bool pause(std::int64_t ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (s_.stopping() || !sink_.is_writable()) return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                std::chrono::milliseconds(5), until - std::chrono::steady_clock::now()));
        }
        return !s_.stopping();
    }

    std::string event_text(const Json& step, const std::optional<std::string>& id) const {
        std::string out;
        if (id) out += "id: " + *id + eol_;
        if (step.contains("event")) out += "event: " + step["event"].get<std::string>() + eol_;
        std::string data = step.value("data", "");
        std::size_t start = 0;
        for (;;) {
            auto lf = data.find('\n', start);
            out += "data: " + data.substr(start, lf == std::string::npos ? std::string::npos : lf - start) + eol_;
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
        return out + eol_;
    }

    // {"count", "perSecond" (0: as fast as possible), "dataBytes", "stamp"}: events whose data
    // is the stand-in's monotonic clock in nanoseconds at the moment of writing (when stamped).
    bool generate(const Json& g, std::uint64_t& next_id) {
        const auto count = g.value("count", 0);
        const auto per_second = g.value("perSecond", 0);
        const auto data_bytes = static_cast<std::size_t>(g.value("dataBytes", 32));
        const bool stamp = g.value("stamp", false);
        auto event = [&](std::string& out) {
            std::string data = stamp ? std::to_string(monotonic_ns()) : std::string();
            if (data.size() < data_bytes) data.append(data_bytes - data.size(), stamp ? ' ' : 'x');
            out += "id: " + std::to_string(next_id++) + eol_ + "data: " + data + eol_ + eol_;
        };
        std::string batch;
        if (per_second <= 0) {
            for (int i = 0; i < count; ++i) {
                event(batch);
                if (batch.size() >= 64 * 1024) {
                    if (!write(batch)) return false;
                    batch.clear();
                }
            }
            return batch.empty() || write(batch);
        }
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / per_second);
        for (int i = 0; i < count; ++i) {
            auto due = start + period * i;
            while (std::chrono::steady_clock::now() < due) {
                if (s_.stopping()) return false;
                std::this_thread::sleep_until(due);
            }
            batch.clear();
            event(batch);
            if (!write(batch)) return false;
        }
        return true;
    }

    // Plays `script` from `from`. Answers true for a clean end of the body, false to break the
    // connection off.
    bool play(const Json& script, std::size_t from, std::uint64_t first_auto_id) {
        std::uint64_t next_id = first_auto_id;
        for (std::size_t i = from; i < script.size(); ++i) {
            const auto& step = script[i];
            if (step.contains("data")) {
                std::optional<std::string> id;
                if (!step.contains("id"))
                    id = std::to_string(next_id);
                else if (step["id"].is_string())
                    id = step["id"].get<std::string>();
                ++next_id;
                if (!write(event_text(step, id))) return false;
            } else if (step.contains("comment")) {
                if (!write(":" + step["comment"].get<std::string>() + eol_)) return false;
            } else if (step.contains("raw")) {
                if (!write(step["raw"].get<std::string>())) return false;
            } else if (step.contains("pauseMs")) {
                if (!pause(step["pauseMs"].get<std::int64_t>())) return false;
            } else if (step.contains("split")) {
                split_ = step["split"].get<std::size_t>();
                split_pause_ms_ = step.value("splitPauseMs", 20);
            } else if (step.contains("generate")) {
                if (!generate(step["generate"], next_id)) return false;
            } else if (step.value("hold", false)) {
                while (pause(1000)) {}
                return false;
            } else if (step.value("close", false)) {
                return true;
            } else if (step.value("abort", false)) {
                return false;
            }
        }
        return true;
    }

private:
    Standin& s_;
    httplib::DataSink& sink_;
    std::string eol_;
    std::size_t split_ = 0;
    std::int64_t split_pause_ms_ = 20;
};

// Where to resume after `last_id`: the step after the event that carried it, and the automatic
// id that comes next. Unknown ids replay the whole script.
std::pair<std::size_t, std::uint64_t> resume_point(const Json& script, const std::string& last_id) {
    std::uint64_t auto_id = 1;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const auto& step = script[i];
        if (!step.contains("data")) continue;
        std::optional<std::string> id;
        if (!step.contains("id"))
            id = std::to_string(auto_id);
        else if (step["id"].is_string())
            id = step["id"].get<std::string>();
        ++auto_id;
        if (id && *id == last_id) return {i + 1, auto_id};
    }
    return {0, 1};
}

}  // namespace

void serve_script(Standin& s, Response& res, const Run& run, const std::optional<std::string>& last_event_id) {
    std::size_t from = 0;
    std::uint64_t first_id = 1;
    if (last_event_id) std::tie(from, first_id) = resume_point(run.script, *last_event_id);
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider("text/event-stream", [&s, script = run.script, line_end = run.line_end, from,
                                                           first_id](std::size_t, httplib::DataSink& sink) {
        ScriptWriter writer(s, sink, line_end);
        if (!writer.play(script, from, first_id)) return false;
        sink.done();
        return true;
    });
}

void add_run_routes(Standin& s, std::shared_ptr<Assistant> runs) {
    // Body: {"script": [steps], "lineEnd": "\r\n", "refuse401": n}. Steps: {"data", "event",
    // "id" (text, or null for none; absent: numbered from 1)}, {"comment"}, {"raw"},
    // {"pauseMs"}, {"split": bytes, "splitPauseMs"}, {"generate": {...}}, {"hold": true},
    // {"close": true} (ends the body cleanly), {"abort": true} (breaks the connection off).
    s.route("POST", "/_standin/runs", [&s, runs](const Request& req, Response& res) {
        auto body = json_body(req);
        if (!body || !(*body)["script"].is_array()) return send_error(res, 400, "A script is required.", "BAD_REQUEST");
        Run run;
        run.id = body->value("runId", uuid_v4(s));
        run.script = (*body)["script"];
        run.line_end = body->value("lineEnd", "\n");
        run.refuse_401 = body->value("refuse401", 0);
        std::lock_guard lock(runs->mutex);
        runs->runs[run.id] = run;
        send_json(res, 200, Json{{"runId", run.id}});
    });

    // What each stream request of a run carried as Last-Event-ID (null when none).
    s.route("GET", R"(/_standin/runs/([^/]+))", [runs](const Request& req, Response& res) {
        std::lock_guard lock(runs->mutex);
        auto it = runs->runs.find(req.matches[1]);
        if (it == runs->runs.end()) return send_error(res, 404, "Run not found.", "NOT_FOUND");
        send_json(res, 200, Json{{"lastEventIds", it->second.last_event_ids}});
    });

    // The raw request targets the session and run API received, in order.
    s.route("GET", "/_standin/targets", [runs](const Request&, Response& res) {
        std::lock_guard lock(runs->mutex);
        send_json(res, 200, Json{{"targets", runs->targets}});
    });
}

}  // namespace standin

// A run's events as server-sent events: GET /v1/runs/<id>/events. Every event carries its id
// (1, 2, ... per run), its name and its envelope as data. A request with Last-Event-ID resumes
// after that event; one without replays from the start, finished runs too. While the run still
// runs the stream waits for its next events, with a comment as keep-alive when it is quiet, and
// ends once the run has finished and every event went out.
#include <thread>

#include "assistant.hpp"

namespace standin {

namespace {

// The most one write carries.
constexpr std::size_t kPieceBytes = 64 * 1024;

std::string event_text(const StreamEvent& e) {
    return "id: " + std::to_string(e.id) + "\nevent: " + e.name + "\ndata: " + e.data + "\n\n";
}

// The digits of a Last-Event-ID as a number; 0 (replay everything) for anything else.
std::uint64_t resume_after(const std::optional<std::string>& last) {
    if (!last || last->empty() || last->size() > 19) return 0;
    for (char c : *last)
        if (c < '0' || c > '9') return 0;
    return std::stoull(*last);
}

// Writes the run's events after `after` as they come. False when the stream is to break off
// (the client left, the server stops, or a test dropped it).
bool follow(Assistant& a, const std::string& run_id, std::uint64_t after, httplib::DataSink& sink) {
    std::unique_lock lock(a.mutex);
    auto found = a.runs.find(run_id);
    if (found == a.runs.end()) return true;
    const std::uint64_t drops = found->second.drops;
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
        auto it = a.runs.find(run_id);
        if (it == a.runs.end()) return false;  // the session was deleted
        Run& run = it->second;
        if (run.drops != drops || a.service.stopping()) return false;
        std::string batch;
        bool drop_now = false;
        // A long history goes out in pieces as a service streams it: its first events reach the
        // program while the rest are still being written, not after the whole reply was put
        // together.
        while (after < run.events.size() && batch.size() < kPieceBytes) {
            const auto& e = run.events[after++];
            batch += event_text(e);
            if (run.drop_after == e.id) {
                run.drop_after = 0;
                drop_now = true;
                break;
            }
        }
        const bool finished = !run.running() && after >= run.events.size();
        const auto keep_alive = std::chrono::milliseconds(a.timing.keep_alive_ms);
        if (batch.empty() && !finished && std::chrono::steady_clock::now() - quiet_since >= keep_alive)
            batch = ": keep-alive\n\n";
        if (!batch.empty()) {
            lock.unlock();
            const bool written = sink.write(batch.data(), batch.size());
            lock.lock();
            if (!written || drop_now) return false;
            quiet_since = std::chrono::steady_clock::now();
            continue;
        }
        if (finished) return true;
        if (!sink.is_writable()) return false;
        a.changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

}  // namespace

void add_run_stream_routes(Standin& s, std::shared_ptr<Assistant> a) {
    s.route("GET", R"(/v1/runs/([^/]+)/events)", [&s, a](const Request& req, Response& res) {
        auto user = s.authorize(req, res);
        if (!user) return;
        const std::string run_id = req.matches[1];
        std::optional<std::string> last;
        if (req.has_header("Last-Event-ID")) last = req.get_header_value("Last-Event-ID");
        std::unique_lock lock(a->mutex);
        auto it = a->runs.find(run_id);
        if (it == a->runs.end() || (!it->second.user_id.empty() && it->second.user_id != *user))
            return send_error(res, 404, "Run not found.", "NOT_FOUND");
        auto& run = it->second;
        run.last_event_ids.push_back(last ? Json(*last) : Json(nullptr));
        if (run.refuse_401 > 0) {
            --run.refuse_401;
            return send_error(res, 401, "Your session has ended.", "UNAUTHORIZED");
        }
        if (run.scripted()) return serve_script(s, res, run, last);
        lock.unlock();
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider("text/event-stream",
                                         [a, run_id, after = resume_after(last)](std::size_t, httplib::DataSink& sink) {
                                             if (!follow(*a, run_id, after, sink)) return false;
                                             sink.done();
                                             return true;
                                         });
    });
}

}  // namespace standin

// Run-event streams against the stand-in on loopback: frames, resumption, the ends of a
// stream and the refusals before it starts.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "korimel/sse/parser.hpp"
#include "korimel/stream/run_events.hpp"
#include "support.hpp"

using namespace korimel;
using namespace streams_test;
using namespace std::chrono_literals;

namespace {

// A well-formed id, so the signed-out test fails on the session rather than on validation.
constexpr const char* kRunA = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Every follow in a test writes to the same channel_, so frames() gathers the frames of all
// streams that test ran, in order.
class RunStream : public SignedInTest {
protected:
    // A run of the given script; `extra` adds members to the scripting request.
    std::string script(const Json& steps, Json extra = Json::object()) {
        // Assigning here replaces any script member in extra; extra carries only options such as
        // lineEnd, refuse401 or runId.
        extra["script"] = steps;
        return standin_->post("/_standin/runs", extra)["runId"];
    }

    // The default idle is beyond the hang limit, so only tests that pass their own idle can see an
    // idle end.
    Result<stream::StreamEnd> follow(const std::string& run_id, std::optional<std::string> last = std::nullopt,
                                     std::chrono::milliseconds idle = korimel::testing::beyond_hang_limit()) {
        stream::StreamSettings settings;
        settings.idle = idle;
        return h_->run(stream::stream_run_events(h_->session, run_id, std::move(last), channel_, settings));
    }

    std::vector<Json> frames() const { return channel_->messages(); }

    // Builds the message a page receives, with its members in the order id, event, data.
    static Json frame(Json id, std::string event, std::string data) {
        return Json{{"id", std::move(id)}, {"event", std::move(event)}, {"data", std::move(data)}};
    }

    std::shared_ptr<FakeChannel> channel_ = stream_channel();
};

}  // namespace

// The third frame has no id of its own and keeps the previous one, "2"; a frame without an event
// is "message"; the comment and the CRLF split chunks produce no frames.
TEST_F(RunStream, FramesInOrderAcrossCrlfSplitsAndKeepAlives) {
    auto run = script(Json::array({
                          {{"event", "run.status"}, {"data", "running"}},
                          {{"comment", " keep-alive"}},
                          {{"split", 3}, {"splitPauseMs", 5}},
                          {{"data", "line one\nline two"}},
                          {{"split", 0}},
                          {{"data", "no id"}, {"id", nullptr}},
                          {{"data", "last"}, {"event", "run.status"}},
                      }),
                      {{"lineEnd", "\r\n"}});
    auto end = follow(run);
    ASSERT_TRUE(end.has_value()) << end.error().message;
    EXPECT_EQ(*end, stream::StreamEnd::closed);
    EXPECT_EQ(frames(),
              (std::vector<Json>{frame("1", "run.status", "running"), frame("2", "message", "line one\nline two"),
                                 frame("2", "message", "no id"), frame("4", "run.status", "last")}));
}

TEST_F(RunStream, ResumesAfterTheLastEventIdAndDropsUnsuitableOnes) {
    auto steps = Json::array({{{"data", "a"}}, {{"data", "b"}}, {{"data", "c"}}});
    auto run = script(steps);
    // Resuming after "2" yields only "c", whose id is 3.
    ASSERT_TRUE(follow(run, "2"));
    EXPECT_EQ(frames(), (std::vector<Json>{frame("3", "message", "c")}));
    // Each of these is dropped before the request, so those streams replay from the start; the
    // frames they add are not checked.
    for (const std::string& dropped : std::vector<std::string>{"", std::string(33, '1'), " 1", "x"})
        ASSERT_TRUE(follow(run, dropped));
    auto sent = standin_->get(std::string("/_standin/runs/") + run)["lastEventIds"];
    EXPECT_EQ(sent, Json::array({"2", nullptr, nullptr, nullptr, nullptr}));
}

// The malformed id is refused while signed out, which shows validation comes before the session
// check.
TEST_F(RunStream, RunIdIsCheckedFirstAndUsedAsGiven) {
    h_->session->clear_session();
    // 31 hex digits, one short.
    auto refused = follow("0f8fad5bd9cb469fa16570867728950");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), new_korimel_error(ErrorKind::validation, "Invalid run ID."));

    h_->sign_in();
    for (std::string id : {"{0F8FAD5B-D9CB-469F-A165-70867728950E}", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
                           "0f8fad5bd9cb469fa16570867728950e"}) {
        // Registers the run under this exact spelling, with its data echoing it.
        script(Json::array({{{"data", id}}}), {{"runId", id}});
        ASSERT_TRUE(follow(id)) << id;
    }
    ASSERT_EQ(frames().size(), 3u);
    // The first follow was answered by the run registered under the braced uppercase spelling,
    // unchanged.
    EXPECT_EQ(frames()[0]["data"], "{0F8FAD5B-D9CB-469F-A165-70867728950E}");
}

TEST_F(RunStream, SignedOutIsTheSessionError) {
    h_->session->clear_session();
    auto end = follow(kRunA);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, ErrorKind::session_expired);
}

TEST_F(RunStream, IdleAfterSilenceButNotWhileKeepAlivesTrickle) {
    auto silent = script(Json::array({{{"data", "first"}}, {{"pauseMs", 10000}}, {{"data", "never"}}}));
    // A 300 ms idle limit against a 10 s pause ends the stream as idle after the first frame.
    auto end = follow(silent, std::nullopt, 300ms);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, stream::StreamEnd::idle);
    EXPECT_EQ(frames().size(), 1u);

    // A comment every 150 ms keeps a 2.5 s deadline from ever passing, for longer than the
    // deadline; the gap between comments stays far below it even when a loaded machine pauses.
    Json trickle = Json::array();
    // 24 pauses of 150 ms come to 3.6 s, longer than the 2.5 s deadline, yet no gap comes near it.
    for (int i = 0; i < 24; ++i) {
        trickle.push_back({{"pauseMs", 150}});
        trickle.push_back({{"comment", "ka"}});
    }
    trickle.push_back({{"data", "after"}});
    end = follow(script(trickle), std::nullopt, 2500ms);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, stream::StreamEnd::closed);
    EXPECT_EQ(frames().back()["data"], "after");
}

TEST_F(RunStream, EarlyEnds) {
    // The half frame has no blank line after it, so the close drops it and only "whole" arrives; a
    // close counts as closed, not as an error.
    auto closed = follow(script(Json::array({{{"data", "whole"}}, {{"raw", "data: half\n"}}, {{"close", true}}})));
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, stream::StreamEnd::closed);
    EXPECT_EQ(frames().size(), 1u);

    // An aborted connection is still a value, interrupted, rather than an error.
    auto broken = follow(script(Json::array({{{"data", "x"}}, {{"pauseMs", 50}}, {{"abort", true}}})));
    ASSERT_TRUE(broken);
    EXPECT_EQ(*broken, stream::StreamEnd::interrupted);
}

TEST_F(RunStream, OverlongLineEndsTheStream) {
    // The "data: " prefix makes this line longer than kLimit; the frame before it is still
    // delivered.
    auto end = follow(
        script(Json::array({{{"data", "before"}}, {{"raw", "data: " + std::string(sse::SseParser::kLimit, 'x')}}})));
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), new_korimel_error(ErrorKind::http, "Event stream line exceeds 1 MiB"));
    EXPECT_EQ(frames().size(), 1u);
}

TEST_F(RunStream, PageThatStopsListeningCancels) {
    // The channel is closed before the stream starts, and the held run never ends by itself, so
    // the cancelled end can only come from the closed channel.
    channel_->close();
    auto end = follow(script(Json::array({{{"data", "a"}}, {{"hold", true}}})));
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, stream::StreamEnd::cancelled);
}

TEST_F(RunStream, OneRenewalOnAFirst401ThenTheServiceAnswer) {
    standin_->post("/_standin/requests/reset", Json::object());
    // The first connection is refused with 401 once; one renewal lets the retry through.
    auto once = script(Json::array({{{"data", "after renewal"}}}), {{"refuse401", 1}});
    auto end = follow(once);
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_EQ(*end, stream::StreamEnd::closed);
    EXPECT_EQ(standin_->count("POST /auth/refresh"), 1);
    EXPECT_EQ(frames().size(), 1u);

    auto twice = script(Json::array({{{"data", "never"}}}), {{"refuse401", 2}});
    end = follow(twice);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, ErrorKind::unauthorized);
    EXPECT_EQ(end.error().status, 401);
    // The count runs from the reset, so the second run renewed once and then took the next 401 as
    // its answer.
    EXPECT_EQ(standin_->count("POST /auth/refresh"), 2);
    // The session stays; only the stream was refused.
    EXPECT_TRUE(h_->session->current_access_token());
    // No session-expired event is sent, unlike a preview refused twice.
    EXPECT_TRUE(h_->app->events().empty());
}

TEST_F(RunStream, UnknownRunIsNotFoundBeforeAnyFrame) {
    auto end = follow("11111111-2222-3333-4444-555555555555");
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, ErrorKind::not_found);
    EXPECT_EQ(end.error().message, "Run not found.");
    EXPECT_EQ(end.error().code, "NOT_FOUND");
    EXPECT_TRUE(frames().empty());
}

namespace {

// A page that takes its messages slowly, on a thread of its own, and tells the stream when it
// is behind, as the shell's channel does.
class SlowPage final : public Channel {
public:
    // crowded() reports true at kHigh waiting messages; room waiters fire at kLow or fewer; the
    // reader takes kPerTick messages each tick of about 1 ms.
    static constexpr std::size_t kHigh = 1000, kLow = 200, kPerTick = 50;

    // reader_ is declared last, so every other member exists before the thread starts.
    SlowPage() : reader_([this] { read(); }) {}
    // Setting stopping_ under the lock lets read() return on its next tick; waiters still queued
    // are dropped.
    ~SlowPage() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        reader_.join();
    }

    // Keeps only the frame's id and always accepts; most_waiting_ is the backlog's high-water
    // mark.
    bool send(const nlohmann::ordered_json& message) override {
        std::lock_guard lock(mutex_);
        waiting_.push_back(message["id"].get<std::string>());
        most_waiting_ = std::max(most_waiting_, waiting_.size());
        return true;
    }
    bool crowded() const override {
        std::lock_guard lock(mutex_);
        return waiting_.size() >= kHigh;
    }
    // Runs fn at once when at most kLow messages wait, otherwise queues it until the reader gets
    // there; on_drained does the same at zero.
    void on_room(std::function<void()> fn) override { add(room_, kLow, std::move(fn)); }
    void on_drained(std::function<void()> fn) override { add(drained_, 0, std::move(fn)); }

    std::vector<std::string> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t most_waiting() const {
        std::lock_guard lock(mutex_);
        return most_waiting_;
    }

private:
    using Waiters = std::vector<std::function<void()>>;
    // fn runs after the lock is released, so it may call send or crowded without deadlocking.
    void add(Waiters& list, std::size_t at_most, std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            if (waiting_.size() > at_most) return list.push_back(std::move(fn));
        }
        fn();
    }
    // Waiters are collected under the lock and run after it is released. Example: from 1000
    // waiting, sixteen ticks of 50 bring the backlog to 200, when the room waiters fire.
    void read() {
        for (;;) {
            std::this_thread::sleep_for(1ms);
            Waiters ready;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                for (std::size_t i = 0; i < kPerTick && !waiting_.empty(); ++i) {
                    received_.push_back(std::move(waiting_.front()));
                    waiting_.pop_front();
                }
                if (waiting_.size() <= kLow) ready = std::exchange(room_, {});
                if (waiting_.empty())
                    for (auto& fn : std::exchange(drained_, {})) ready.push_back(std::move(fn));
            }
            for (auto& fn : ready) fn();
        }
    }

    mutable std::mutex mutex_;
    std::deque<std::string> waiting_;
    std::vector<std::string> received_;
    std::size_t most_waiting_ = 0;
    Waiters room_, drained_;
    bool stopping_ = false;
    std::thread reader_;
};

}  // namespace

// The service sends far faster than the page reads: the stream holds the service back, so what
// waits for the page stays bounded, and its end reaches the caller only after the last frame
// reached the page.
TEST_F(RunStream, ABurstKeepsItsOrderAndEndWhileWhatWaitsStaysBounded) {
    constexpr int kEvents = 50'000;
    // 50,000 events with no rate limit, 16 bytes of data each.
    auto run = script(Json::array({{{"generate", {{"count", kEvents}, {"perSecond", 0}, {"dataBytes", 16}}}}}));
    auto page = std::make_shared<SlowPage>();
    stream::StreamSettings settings;
    settings.idle = korimel::testing::beyond_hang_limit();
    auto end = h_->run(stream::stream_run_events(h_->session, run, std::nullopt, page, settings));
    ASSERT_TRUE(end.has_value()) << end.error().message;
    EXPECT_EQ(*end, stream::StreamEnd::closed);
    // Read right after the end returned, so a full count shows the end waited until the page had
    // every frame.
    const auto received = page->received();  // all of it, before the end was answered
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kEvents));
    // Ids run from 1 to kEvents with no gap or reordering.
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(received[i], std::to_string(i + 1)) << i;
    // The high mark and at most what one chunk of the service completes.
    EXPECT_LT(page->most_waiting(), SlowPage::kHigh + 1000);
}

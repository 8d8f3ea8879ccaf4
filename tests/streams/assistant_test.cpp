// The stand-in's assistant as the program reaches it: sessions and messages through the page's
// proxy command, run streams through the program's stream reader (resumed after a break without
// a duplicate), the scene change that waits for this computer, and the refusals' forms.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <thread>

#include "korimel/stream/run_events.hpp"
#include "support.hpp"
#include "support/eventually.hpp"

using namespace korimel;
using namespace streams_test;
using namespace std::chrono_literals;

namespace {

// The stand-in's own view of a computer: registered for the account, polling as its executor.
struct Computer {
    std::string id, credential;
};

class AssistantService : public SignedInTest {
protected:
    void SetUp() override {
        SignedInTest::SetUp();
        standin_->switches({{"reset", true}});
        standin_->post("/_standin/billing", {{"reset", true}});
        standin_->post("/_standin/timing", {{"speed", 40}, {"approvalSeconds", 120}, {"lateAnswerMs", 2000}});
    }

    commands::Answer api(const std::string& method, const std::string& path, Json body = nullptr) {
        return h_->call("api_request", {{"method", method}, {"path", path}, {"body", std::move(body)}});
    }
    Json ok(const commands::Answer& answer) {
        EXPECT_EQ(answer.kind, commands::Answer::Kind::ok) << answer.value.dump();
        return answer.value;
    }
    static void expect_refusal(const commands::Answer& answer, int status, const std::string& code) {
        ASSERT_EQ(answer.kind, commands::Answer::Kind::error) << answer.value.dump();
        EXPECT_EQ(answer.value["status"], status) << answer.value.dump();
        EXPECT_EQ(answer.value["code"], code) << answer.value.dump();
    }

    Json new_session(Json device = nullptr, Json workspace = nullptr) {
        return ok(api("POST", "/v1/sessions",
                      {{"title", "Lantern study"}, {"device_id", device}, {"workspace_id", workspace}}));
    }
    Json send(const std::string& session, const std::string& message) {
        return ok(api("POST", "/v1/sessions/" + session + "/messages", {{"message", message}}));
    }

    std::future<Result<stream::StreamEnd>> follow(const std::string& run, std::optional<std::string> last,
                                                  std::shared_ptr<FakeChannel> channel) {
        stream::StreamSettings settings;
        settings.idle = korimel::testing::beyond_hang_limit();
        return asio::co_spawn(
            h_->runtime.executor(),
            stream::stream_run_events(h_->session, run, std::move(last), std::move(channel), settings),
            asio::use_future);
    }
    static stream::StreamEnd ended(std::future<Result<stream::StreamEnd>>& f) {
        if (!korimel::testing::arrives(f)) throw std::runtime_error("the stream did not end");
        auto end = f.get();
        if (!end) throw std::runtime_error(end.error().message);
        return *end;
    }
    // The stream's events up to now; each frame's data is the event's envelope.
    static std::vector<Json> events(const FakeChannel& channel) {
        std::vector<Json> out;
        for (const auto& frame : channel.messages()) {
            auto envelope = Json::parse(frame["data"].get<std::string>());
            out.push_back(Json{{"id", frame["id"]}, {"event", frame["event"]}, {"envelope", envelope}});
        }
        return out;
    }
    // The assistant's words in the stream up to now.
    static std::string reply(const FakeChannel& channel) {
        std::string text;
        for (const auto& e : events(channel))
            if (e["event"] == "assistant_delta") text += e["envelope"]["data"].value("text", "");
        return text;
    }
    // The first event of that name, once it came.
    static Json await_event(const FakeChannel& channel, const std::string& name) {
        Json found;
        korimel::testing::eventually([&] {
            for (const auto& e : events(channel))
                if (found.is_null() && e["event"] == name) found = e;
            return !found.is_null();
        });
        if (found.is_null()) throw std::runtime_error("no " + name + " event came");
        return found;
    }

    Computer register_computer(const std::string& name) {
        auto client = standin_->control();
        auto login =
            client.Post("/auth/login", Json{{"email", kEmail}, {"password", kPassword}}.dump(), "application/json");
        auto token = Json::parse(login->body)["accessToken"].get<std::string>();
        auto made = client.Post("/v1/devices", {{"Authorization", "Bearer " + token}}, Json{{"name", name}}.dump(),
                                "application/json");
        auto device = Json::parse(made->body);
        return {device["id"], device["credential"]};
    }
    // A default run in a new session on the computer "Studio", followed up to its scene change,
    // which waits for that computer's executor.
    struct Asked {
        Computer computer;
        std::string session, run_id;
        std::shared_ptr<FakeChannel> channel;
        std::future<Result<stream::StreamEnd>> stream;
        Json asked;  // the approval_required event's data
    };
    Asked ask_for_a_scene_change() {
        Asked a;
        a.computer = register_computer("Studio");
        EXPECT_EQ(poll(a.computer, 0)->status, 204);
        a.session = new_session(a.computer.id)["id"];
        a.run_id = send(a.session, "Add a lantern")["id"];
        a.channel = stream_channel();
        a.stream = follow(a.run_id, std::nullopt, a.channel);
        a.asked = await_event(*a.channel, "approval_required")["envelope"]["data"];
        return a;
    }

    // One work poll as the computer's executor `instance`, linked to a project folder.
    httplib::Result poll(const Computer& c, int wait_ms, const std::string& instance = "test") {
        return standin_->control().Get(("/v1/devices/" + c.id + "/work?waitMs=" + std::to_string(wait_ms) +
                                        "&instance=" + instance + "&workspace=ws-lamp&folder=%2Ftmp%2FLamp%20Project")
                                           .c_str(),
                                       {{"Authorization", "Device " + c.credential}});
    }
};

std::vector<std::string> ids_of(const std::vector<Json>& events) {
    std::vector<std::string> ids;
    for (const auto& e : events) ids.push_back(e["id"]);
    return ids;
}

std::vector<std::string> numbered(std::size_t n) {
    std::vector<std::string> ids;
    for (std::size_t i = 1; i <= n; ++i) ids.push_back(std::to_string(i));
    return ids;
}

}  // namespace

// A session created with neither a computer nor a folder still names a folder, as the page's
// contract needs; a computer's session takes the folder its executor is linked to. The list is
// an array, newest first.
TEST_F(AssistantService, SessionsCreatedListedAndRenamed) {
    auto plain = new_session();
    EXPECT_EQ(plain["device_id"], nullptr);
    ASSERT_TRUE(plain["workspace_id"].is_string());
    EXPECT_FALSE(plain["workspace_id"].get<std::string>().empty());
    EXPECT_EQ(plain["running"], false);
    EXPECT_TRUE(plain["created_at"].get<std::string>().ends_with("Z"));

    auto computer = register_computer("Studio");
    ASSERT_EQ(poll(computer, 0)->status, 204);
    auto device = [&] {
        for (const auto& d : ok(api("GET", "/v1/devices?limit=100")))
            if (d["id"] == computer.id) return d;
        return Json();
    };
    EXPECT_EQ(device()["workspace_id"], "ws-lamp");  // online in its folder
    EXPECT_TRUE(device()["created_at"].is_string());
    auto on_computer = new_session(computer.id);
    EXPECT_EQ(on_computer["device_id"], computer.id);
    EXPECT_EQ(on_computer["workspace_id"], "ws-lamp");
    EXPECT_EQ(new_session(nullptr, "ws-given")["workspace_id"], "ws-given");

    auto list = ok(api("GET", "/v1/sessions?limit=100"));
    ASSERT_TRUE(list.is_array());
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[1]["id"], on_computer["id"]);
    EXPECT_EQ(list[2]["id"], plain["id"]);
    std::vector<std::string> members;
    for (const auto& [name, value] : list[1].items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"created_at", "device_id", "id", "running", "title", "workspace_id"}));

    auto renamed =
        ok(api("PATCH", "/v1/sessions/" + plain["id"].get<std::string>(), {{"title", std::string(130, 'x')}}));
    EXPECT_EQ(renamed["title"], std::string(120, 'x'));

    // Without polls the computer goes offline.
    EXPECT_TRUE(korimel::testing::eventually([&] { return !device().contains("workspace_id"); }));
}

// The stream breaks off after event 3; resuming from 3 brings the rest, each event once, and a
// replay of the finished run brings the same events again.
TEST_F(AssistantService, RunStreamResumesAfterADropWithoutDuplicates) {
    std::string session = new_session()["id"];
    auto run = send(session, "Light the scene");
    EXPECT_EQ(run["status"], "running");
    EXPECT_EQ(run["session_id"], session);
    EXPECT_EQ(run["finished_at"], nullptr);
    std::string run_id = run["id"];
    standin_->post("/_standin/runs/" + run_id + "/drop", {{"afterEventId", 3}});

    auto channel = stream_channel();
    auto first = follow(run_id, std::nullopt, channel);
    EXPECT_EQ(ended(first), stream::StreamEnd::interrupted);
    EXPECT_EQ(ids_of(events(*channel)), numbered(3));
    auto resumed = follow(run_id, "3", channel);
    EXPECT_EQ(ended(resumed), stream::StreamEnd::closed);

    auto all = events(*channel);
    EXPECT_EQ(ids_of(all), numbered(all.size()));
    EXPECT_EQ(all.front()["event"], "run_started");
    EXPECT_EQ(all.back()["event"], "run_finished");
    EXPECT_EQ(all.back()["envelope"]["data"]["status"], "completed");
    for (const auto& e : all) {
        EXPECT_EQ(e["envelope"]["version"], 1);
        EXPECT_EQ(e["envelope"]["run_id"], run_id);
        EXPECT_TRUE(e["envelope"]["data"].is_object());
    }
    EXPECT_EQ(standin_->get("/_standin/runs/" + run_id)["lastEventIds"], Json::array({nullptr, "3"}));

    auto again = stream_channel();
    auto replay = follow(run_id, std::nullopt, again);
    EXPECT_EQ(ended(replay), stream::StreamEnd::closed);
    EXPECT_EQ(again->messages(), channel->messages());
    EXPECT_EQ(ok(api("GET", "/v1/runs/" + run_id))["status"], "completed");
}

// The default run asks the session's computer for its scene change under the step's own id and
// waits for the artist there; meanwhile the session cannot be deleted nor take a second message,
// and its stream, dropped, resumes.
TEST_F(AssistantService, SceneChangeWaitsForTheComputerAndHoldsTheSession) {
    auto [computer, session, run_id, channel, stream, asked] = ask_for_a_scene_change();
    EXPECT_EQ(asked["phase"], "awaiting_approval");
    EXPECT_EQ(asked["message"], "Waiting for your approval on Studio");
    std::string step = asked["request_id"];

    expect_refusal(api("DELETE", "/v1/sessions/" + session), 409, "RUN_ACTIVE");
    EXPECT_EQ(api("DELETE", "/v1/sessions/" + session).value["kind"], "conflict");
    expect_refusal(api("POST", "/v1/sessions/" + session + "/messages", {{"message", "And a chair"}}), 409,
                   "RUN_ACTIVE");
    EXPECT_TRUE(ok(api("GET", "/v1/sessions?limit=100"))[0]["running"].get<bool>());

    // Dropped mid-run, the stream resumes from the last event it brought.
    standin_->post("/_standin/runs/" + run_id + "/drop");
    EXPECT_EQ(ended(stream), stream::StreamEnd::interrupted);
    std::string last = channel->messages().back()["id"];
    stream = follow(run_id, last, channel);

    auto work = poll(computer, 5000);
    ASSERT_EQ(work->status, 200);
    auto request = Json::parse(work->body)["request"];
    EXPECT_EQ(request["requestId"], step);
    EXPECT_EQ(request["sessionId"], session);
    EXPECT_EQ(request["scripts"][0]["host"], "blender");
    auto answered = standin_->control().Post(
        ("/v1/devices/" + computer.id + "/work/" + step).c_str(), {{"Authorization", "Device " + computer.credential}},
        Json{{"approved", true}, {"forSession", false}, {"asked", true}}.dump(), "application/json");
    ASSERT_EQ(answered->status, 204);

    EXPECT_EQ(ended(stream), stream::StreamEnd::closed);
    std::optional<Json> result, deliverable;
    for (const auto& e : events(*channel)) {
        if (e["event"] == "tool_result" && e["envelope"]["data"]["request_id"] == step) result = e["envelope"]["data"];
        if (e["event"] == "deliverable_report") deliverable = e["envelope"]["data"];
    }
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->contains("error"));
    ASSERT_TRUE(deliverable);
    EXPECT_EQ((*deliverable)["native_project"], "/tmp/Lamp Project/scenes/lantern_v001.blend");
    EXPECT_EQ(events(*channel).back()["envelope"]["data"]["status"], "completed");
    EXPECT_EQ(ids_of(events(*channel)), numbered(events(*channel).size()));
    EXPECT_EQ(ok(api("DELETE", "/v1/sessions/" + session)), nullptr);
}

// A scene change nobody answers expires, and the stand-in lists it so; the run's step says why,
// naming the session's computer: its executor never took the change, or the artist never answered.
// Only a change no executor took is certainly not made: one that was taken may have been carried
// out while its outcome could not reach the service, so the run claims nothing about the scene.
TEST_F(AssistantService, AnUnansweredSceneChangeExpires) {
    standin_->post("/_standin/timing", {{"speed", 0}, {"approvalSeconds", 0}, {"lateAnswerMs", 0}});
    const struct {
        bool taken;
        std::string reason, reply;
    } cases[] = {
        {false, "The helper on Studio did not pick up the change, so it was not made.",
         "The change was not made. Your scene is as it was."},
        {true, "The change was not approved in time.", "The change was not approved in time, so I stopped here."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto [computer, session, run_id, channel, stream, asked] = ask_for_a_scene_change();
        const std::string step = asked["request_id"];
        if (c.taken) {
            ASSERT_EQ(poll(computer, 5000)->status, 200);
        }
        EXPECT_EQ(ended(stream), stream::StreamEnd::closed);

        std::optional<Json> error;
        for (const auto& e : events(*channel))
            if (e["event"] == "tool_result" && e["envelope"]["data"]["request_id"] == step)
                error = e["envelope"]["data"]["error"];
        ASSERT_TRUE(error);
        EXPECT_EQ((*error)["message"], c.reason);
        const auto said = reply(*channel);
        EXPECT_NE(said.find(c.reply), std::string::npos) << said;
        if (c.taken) {
            EXPECT_EQ(said.find("as it was"), std::string::npos) << said;
        }
        const auto listed = standin_->get("/_standin/executor-requests/" + step);
        EXPECT_EQ(listed["state"], "expired");
        EXPECT_TRUE(listed["outcome"].is_null());
        EXPECT_EQ(listed["runId"], run_id);
    }
}

// An executor's outcome that reaches the service after the change expired (the service was held
// still while the artist answered) is kept and listed as late. While the run still waits for an
// outcome on its way, it goes by it as by one in time; after that the run's words stand and the
// executor is told the change expired.
TEST_F(AssistantService, ALateOutcomeIsKeptAndFollowedWhileTheRunWaits) {
    const struct {
        std::string name;
        std::chrono::milliseconds late;
        bool followed;
    } cases[] = {
        {"while the run waits", korimel::testing::beyond_hang_limit(), true},
        {"after the run ended", std::chrono::milliseconds(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin_->post("/_standin/timing", {{"speed", 0}, {"approvalSeconds", 0}, {"lateAnswerMs", c.late.count()}});
        auto [computer, session, run_id, channel, stream, asked] = ask_for_a_scene_change();
        const std::string step = asked["request_id"];
        ASSERT_EQ(poll(computer, 5000)->status, 200);
        if (c.followed) {
            Json listed;
            ASSERT_TRUE(korimel::testing::eventually([&] {
                listed = standin_->get("/_standin/executor-requests/" + step);
                return listed["state"] != "delivered";
            }));
            ASSERT_EQ(listed["state"], "expired");
        } else {
            EXPECT_EQ(ended(stream), stream::StreamEnd::closed);
        }
        auto answered = standin_->control().Post(
            ("/v1/devices/" + computer.id + "/work/" + step).c_str(),
            {{"Authorization", "Device " + computer.credential}},
            Json{{"approved", true}, {"forSession", false}, {"asked", true}}.dump(), "application/json");
        ASSERT_TRUE(answered);
        if (c.followed) {
            EXPECT_EQ(answered->status, 204);
            EXPECT_EQ(ended(stream), stream::StreamEnd::closed);
        } else {
            EXPECT_EQ(answered->status, 409);
            EXPECT_EQ(Json::parse(answered->body)["error"]["code"], "REQUEST_EXPIRED");
        }

        const auto listed = standin_->get("/_standin/executor-requests/" + step);
        EXPECT_EQ(listed["state"], "late");
        EXPECT_EQ(listed["outcome"], (Json{{"approved", true}, {"forSession", false}, {"asked", true}}));
        std::optional<Json> result;
        bool delivered_report = false;
        for (const auto& e : events(*channel)) {
            if (e["event"] == "tool_result" && e["envelope"]["data"]["request_id"] == step)
                result = e["envelope"]["data"];
            delivered_report = delivered_report || e["event"] == "deliverable_report";
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->contains("error"), !c.followed) << result->dump();
        EXPECT_EQ(delivered_report, c.followed);
        const auto said = reply(*channel);
        EXPECT_EQ(said.find("as it was"), std::string::npos) << said;
        EXPECT_EQ(said.find("Done. The lantern sits on the table") != std::string::npos, c.followed) << said;
        EXPECT_EQ(ok(api("GET", "/v1/runs/" + run_id))["status"], "completed");
    }
}

// A scene change that a new executor of the computer takes over (the program was started again
// while the change waited) is handed out with what is left of its window, and still expires when
// it was first due: the artist's card counts to the change's own expiry, not a new one.
TEST_F(AssistantService, ASceneChangeHandedOutAgainKeepsItsExpiry) {
    using Clock = std::chrono::steady_clock;
    const auto seconds_between = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    constexpr double kWindow = 3;
    const auto computer = register_computer("Studio");
    const std::string id =
        standin_->post("/_standin/executor-requests", {{"deviceId", computer.id}, {"expiresIn", kWindow}})["requestId"];

    const auto asked_first = Clock::now();
    const auto first = poll(computer, 5000, "first");
    const auto handed_first = Clock::now();
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(Json::parse(first->body)["request"]["expiresIn"], kWindow);
    // Time the first executor held it before it went: nothing to await but the clock.
    std::this_thread::sleep_for(1500ms);

    const auto asked_again = Clock::now();
    const auto again = poll(computer, 5000, "second");
    const auto handed_again = Clock::now();
    ASSERT_EQ(again->status, 200);
    const auto request = Json::parse(again->body)["request"];
    EXPECT_EQ(request["requestId"], id);
    ASSERT_TRUE(request["expiresIn"].is_number()) << request.dump();
    const double left = request["expiresIn"];
    EXPECT_LE(left, kWindow - seconds_between(handed_first, asked_again)) << request.dump();
    EXPECT_GE(left, kWindow - seconds_between(asked_first, handed_again)) << request.dump();

    // Due (with its moment for an answer on its way, 2 s) as counted from the first hand-out.
    std::this_thread::sleep_until(handed_first + std::chrono::milliseconds(static_cast<int>(kWindow * 1000)) + 2s);
    EXPECT_EQ(standin_->get("/_standin/executor-requests/" + id)["state"], "expired");
}

// A usage block refuses messages with 402 and one of its two codes; a version too old gets 426;
// a question answered after it stopped waiting gets 409.
TEST_F(AssistantService, RefusalsAndTheirForms) {
    std::string session = new_session()["id"];
    for (std::string code : {"USAGE_LIMIT_REACHED", "SUBSCRIPTION_REQUIRED"}) {
        standin_->switches({{"usageRefusal", code}});
        expect_refusal(api("POST", "/v1/sessions/" + session + "/messages", {{"message", "Hello"}}), 402, code);
    }
    standin_->switches({{"reset", true}, {"updateRequired", true}});
    expect_refusal(api("GET", "/v1/sessions?limit=100"), 426, "APP_UPDATE_REQUIRED");
    standin_->switches({{"reset", true}});

    // A run that stops at the usage limit blocks the account until extra usage pays.
    std::string run_id = send(session, "Render until the usage limit")["id"];
    auto channel = stream_channel();
    auto stream = follow(run_id, std::nullopt, channel);
    EXPECT_EQ(ended(stream), stream::StreamEnd::closed);
    auto outcome = await_event(*channel, "run_outcome")["envelope"]["data"];
    EXPECT_EQ(outcome["outcome"], "usage_limit");
    EXPECT_TRUE(outcome["resets_at"].is_string());
    auto billing = ok(api("GET", "/v1/billing/summary"));
    EXPECT_EQ(billing["can_run"], false);
    EXPECT_EQ(billing["blocked_reason"], "session_limit");
    expect_refusal(api("POST", "/v1/sessions/" + session + "/messages", {{"message", "Go on"}}), 402,
                   "USAGE_LIMIT_REACHED");
    EXPECT_EQ(ok(api("POST", "/v1/billing/extra-usage", {{"enabled", true}}))["can_run"], true);

    // A question of a cancelled run no longer waits.
    std::string next = send(session, "Go on with a ready-made asset")["id"];
    auto asking = stream_channel();
    auto asked = follow(next, std::nullopt, asking);
    std::string question = await_event(*asking, "assets_permission_required")["envelope"]["data"]["request_id"];
    EXPECT_EQ(ok(api("POST", "/v1/runs/" + next + "/cancel"))["status"], "cancelled");
    EXPECT_EQ(ended(asked), stream::StreamEnd::closed);
    EXPECT_EQ(events(*asking).back()["envelope"]["data"]["status"], "cancelled");
    expect_refusal(
        api("POST", "/v1/runs/" + next + "/assets-permission", {{"request_id", question}, {"decision", "search"}}), 409,
        "QUESTION_NOT_WAITING");
    standin_->post("/_standin/billing", {{"none", true}});
    expect_refusal(api("GET", "/v1/billing/summary"), 404, "NOT_FOUND");
}

// The artist's answer to an asset question reaches the run once; a second answer is refused.
TEST_F(AssistantService, AssetQuestionTakesOneAnswer) {
    std::string session = new_session()["id"];
    std::string run_id = send(session, "Find a ready-made barrel")["id"];
    auto channel = stream_channel();
    auto stream = follow(run_id, std::nullopt, channel);
    std::string question = await_event(*channel, "assets_permission_required")["envelope"]["data"]["request_id"];
    const Json answer{{"request_id", question}, {"decision", "search"}};
    EXPECT_EQ(ok(api("POST", "/v1/runs/" + run_id + "/assets-permission", answer))["decision"], "search");
    expect_refusal(api("POST", "/v1/runs/" + run_id + "/assets-permission", answer), 409, "QUESTION_NOT_WAITING");
    EXPECT_EQ(ended(stream), stream::StreamEnd::closed);
    EXPECT_EQ(await_event(*channel, "assets_permission_resolved")["envelope"]["data"]["decision"], "search");
}

// A history made by the hook: its runs oldest first, the last `limit` of them; a run of 5,000
// events replays whole.
TEST_F(AssistantService, MadeHistoryAndALongRun) {
    std::string session = new_session()["id"];
    auto made = standin_->post("/_standin/sessions/" + session + "/history", {{"runs", 15}})["runIds"];
    auto history = ok(api("GET", "/v1/sessions/" + session + "/history?limit=100"));
    ASSERT_EQ(history.size(), 15u);
    EXPECT_EQ(history[0]["run_id"], made[0]);
    EXPECT_EQ(history[0]["status"], "completed");
    EXPECT_TRUE(history[0]["assistant_message"].is_string());
    EXPECT_TRUE(history[0]["attachments"].is_array());
    auto last = ok(api("GET", "/v1/sessions/" + session + "/history?limit=12"));
    ASSERT_EQ(last.size(), 12u);
    EXPECT_EQ(last[0]["run_id"], made[3]);

    std::string long_run =
        standin_->post("/_standin/sessions/" + session + "/history", {{"runs", 1}, {"events", 5000}})["runIds"][0];
    auto channel = stream_channel();
    auto stream = follow(long_run, std::nullopt, channel);
    EXPECT_EQ(ended(stream), stream::StreamEnd::closed);
    EXPECT_EQ(ids_of(events(*channel)), numbered(5000));
}

// The benchmark's live run: its deltas come at the rate asked, never faster.
TEST_F(AssistantService, DeltaRunKeepsItsRate) {
    std::string session = new_session()["id"];
    std::string run_id = standin_->post("/_standin/sessions/" + session + "/runs",
                                        {{"scenario", "deltas"}, {"deltas", 300}, {"perSecond", 1000}})["id"];
    auto channel = stream_channel();
    auto stream = follow(run_id, std::nullopt, channel);
    EXPECT_EQ(ended(stream), stream::StreamEnd::closed);
    std::vector<long> at_ms;  // milliseconds of the day, from each delta's time
    for (const auto& e : events(*channel))
        if (e["event"] == "assistant_delta") {
            const std::string at = e["envelope"]["at"];  // 2026-12-14T17:53:01.123Z
            at_ms.push_back(
                ((std::stol(at.substr(11, 2)) * 60 + std::stol(at.substr(14, 2))) * 60 + std::stol(at.substr(17, 2))) *
                    1000 +
                std::stol(at.substr(20, 3)));
        }
    ASSERT_EQ(at_ms.size(), 300u);
    // 299 periods of 1 ms from the run's start. The first delta can leave some milliseconds late on
    // a loaded machine while the rest keep to the schedule; a burst or a doubled rate is far below.
    EXPECT_GE(at_ms.back() - at_ms.front(), 280);
    EXPECT_EQ(events(*channel).back()["event"], "run_finished");
}

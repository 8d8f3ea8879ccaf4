// End to end: the stand-in service asks this computer for scene changes; the stand-in executor,
// started by executor_start on the signed-in session with the device registered at the
// service, raises them as pending approvals, and the artist's answers (executor_resolve_approval)
// travel back to the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "commands/dispatcher.hpp"
#include "korimel/auth/account.hpp"
#include "korimel/clock.hpp"
#include "korimel/devices/devices.hpp"
#include "korimel/executor/log.hpp"
#include "korimel/executor/session_source.hpp"
#include "korimel/executor/start.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/credentials.hpp"
#include "platform/services.hpp"
#include "support.hpp"
#include "support/fake_app_handle.hpp"
#include "support/invoke.hpp"
#include "support/standin_service.hpp"

namespace korimel::test {
namespace {

constexpr const char* kEmail = "artist@korimel.test";
constexpr const char* kPassword = "correct horse";

class ExecutorServiceLink : public ::testing::Test {
protected:
    void SetUp() override {
        auto base = validate_base_url(standin.base_url(), kApiUrlVariable, kApiLabel);
        ASSERT_TRUE(base) << base.error();
        auto client = make_http_client(KORIMEL_VERSION, *base);
        ASSERT_TRUE(client);
        session = std::make_shared<SessionStore>(ServiceConnection{*base, *client},
                                                 std::make_shared<korimel::platform::MemoryCredentialStore>(), [] {});
        auto account = run_on(rt, login(session, kEmail, kPassword));
        ASSERT_TRUE(account) << account.error().message;

        ko->runtime = &rt;
        ko->session = session;
        ko->api_base = standin.base_url();
        ko->resource_dir = folder.resources;
        ko->workspaces_path = folder.root / "workspaces.json";
        ko->executor = std::make_shared<ExecutorManager>(recorder.notifier(), approvals_file(), quick_timings());
        WorkspaceStore store;
        Workspace mine;
        mine.id = "ws-1";
        mine.path = folder.project.string();
        mine.user_id = account->id;
        store.workspaces = {mine};
        store.active_id = "ws-1";
        ko->workspaces = std::make_shared<WorkspaceState>(store);
    }
    void TearDown() override {
        if (ko->executor) run_on(rt, stop_executor(ko->executor));
    }

    fs::path approvals_file() const { return folder.root / "session-approvals.json"; }

    // Starts the executor as the page does; its status then.
    json start() {
        recorder.clear();
        auto started = call("executor_start", {{"deviceName", "Studio PC"}});
        EXPECT_EQ(started.kind, commands::Answer::Kind::ok) << started.value.dump();
        return started.value;
    }
    // Starts it with the device's registration but another credential.
    void start_with_credential(std::string credential) {
        recorder.clear();
        ExecutorStartServices s;
        s.require_user_id = [this]() -> asio::awaitable<Result<std::string>> { co_return session->require_user_id(); };
        s.ensure_registered_device =
            [this, credential](std::string user, std::string name) -> asio::awaitable<Result<DeviceRegistration>> {
            auto ensured = co_await ensure_registered_device(session, user, name);
            if (!ensured) co_return std::unexpected(ensured.error());
            co_return DeviceRegistration{ensured->device.device_id, credential};
        };
        s.session = executor_session_of(session);
        auto started = run_on(rt, start_executor(ko, "Studio PC", std::move(s)));
        EXPECT_TRUE(started) << started.error().message;
    }
    commands::Answer call(std::string_view name, json args = json::object()) {
        commands::Context ctx{app, services, ko, &rt, "main"};
        auto answer = korimel::testing::invoke(dispatcher, name, std::move(args), ctx);
        EXPECT_TRUE(answer);
        return answer ? *answer : commands::Answer::reject("unknown");
    }
    ::testing::AssertionResult connected() {
        if (recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == ExecutorState::connected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not connected; the executor's log:\n" << executor_log();
    }
    std::string executor_log() const {
        std::string text;
        for (const auto& line : ko->executor->log()->lines()) text += line.stream + ": " + line.text + "\n";
        return text + "status: " + serialize_executor_snapshot(current_executor_snapshot(*ko->executor)).dump();
    }

    // The service asks the device for a scene change; its request id.
    std::string ask(const std::string& device_id, const json& members) {
        json body = members;
        body["deviceId"] = device_id;
        return standin.post("/_standin/executor-requests", body)["requestId"];
    }
    std::optional<PendingApproval> pending(const std::string& request_id) {
        auto seen = recorder.wait_for([&](const ExecutorSnapshot& s) {
            return std::ranges::any_of(s.pending_approvals, [&](auto& a) { return a.request_id == request_id; });
        });
        if (!seen) return std::nullopt;
        for (auto& a : seen->pending_approvals)
            if (a.request_id == request_id) return a;
        return std::nullopt;
    }
    // The outcome the device reported to the service, once it did.
    json outcome(const std::string& request_id) {
        json item;
        eventually([&] {
            item = standin.get("/_standin/executor-requests/" + request_id);
            return item["state"] == "done";
        });
        return item["outcome"];
    }
    commands::Answer resolve(const std::string& request_id, bool approved, bool for_session) {
        return call("executor_resolve_approval",
                    {{"requestId", request_id}, {"approved", approved}, {"forSession", for_session}});
    }
    bool resolved(const std::string& request_id, bool approved, bool for_session) {
        auto answer = resolve(request_id, approved, for_session);
        EXPECT_EQ(answer.kind, commands::Answer::Kind::ok) << answer.value.dump();
        return answer.kind == commands::Answer::Kind::ok;
    }
    std::string saved_approvals() const {
        std::ifstream in(approvals_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The artist's side of the service: signed in, a chat session on this computer, its runs.
    httplib::Headers sign_in() {
        auto login = standin.control().Post("/auth/login", json{{"email", kEmail}, {"password", kPassword}}.dump(),
                                            "application/json");
        EXPECT_TRUE(login && login->status == 200);
        return {{"Authorization", "Bearer " + json::parse(login->body)["accessToken"].get<std::string>()}};
    }
    json new_chat(const httplib::Headers& bearer, const std::string& device, json workspace = nullptr) {
        auto made = standin.control().Post(
            "/v1/sessions", bearer,
            json{{"title", "Lantern"}, {"device_id", device}, {"workspace_id", workspace}}.dump(), "application/json");
        EXPECT_TRUE(made && made->status == 201);
        return made ? json::parse(made->body) : json();
    }
    std::string send(const httplib::Headers& bearer, const std::string& chat, const std::string& message) {
        auto sent = standin.control().Post(("/v1/sessions/" + chat + "/messages").c_str(), bearer,
                                           json{{"message", message}}.dump(), "application/json");
        EXPECT_TRUE(sent && sent->status == 201) << (sent ? sent->body : "no answer");
        return sent ? json::parse(sent->body)["id"].get<std::string>() : "";
    }
    json run_status(const httplib::Headers& bearer, const std::string& run) {
        auto status = standin.control().Get(("/v1/runs/" + run).c_str(), bearer);
        return status ? json::parse(status->body) : json();
    }
    // The id of the run's scene change once this computer holds it for the artist.
    std::optional<std::string> held_change(const std::set<std::string>& not_these = {}) {
        std::optional<std::string> id;
        eventually([&] {
            for (const auto& a : current_executor_snapshot(*ko->executor).pending_approvals)
                if (a.operation == "blender.script" && !not_these.contains(a.request_id)) id = a.request_id;
            return id.has_value();
        });
        return id;
    }
    bool holds(const std::string& request_id) {
        return std::ranges::any_of(current_executor_snapshot(*ko->executor).pending_approvals,
                                   [&](auto& a) { return a.request_id == request_id; });
    }

    korimel::testing::StandinService standin{{"--account", std::string(kEmail) + ":" + kPassword}};
    runtime::Runtime rt{2};
    StandinFolder folder;
    Recorder recorder;
    std::shared_ptr<SessionStore> session;
    commands::Dispatcher dispatcher;
    std::shared_ptr<korimel::testing::FakeAppHandle> app = std::make_shared<korimel::testing::FakeAppHandle>();
    std::shared_ptr<platform::Services> services = std::make_shared<platform::Services>();
    std::shared_ptr<Korimel> ko = std::make_shared<Korimel>();
};

TEST_F(ExecutorServiceLink, SceneChangesWaitForTheArtistsAnswer) {
    const auto started = start();
    ASSERT_TRUE(connected());
    const auto devices = standin.get("/_standin/devices");
    ASSERT_EQ(devices.size(), 1u);
    const std::string device = devices[0]["id"];
    EXPECT_EQ(started["device_id"], device);
    // Connected through the service itself, not on its own.
    EXPECT_GE(standin.count("GET /v1/devices/" + device + "/work"), 1);

    // Approved once: asked, answered, run, reported.
    const auto approved = ask(device, {{"operation", "scene.add_cube"},
                                       {"application", "blender"},
                                       {"description", "Add a cube."},
                                       {"arguments", R"({"size":1})"},
                                       {"sessionId", "chat-1"}});
    auto shown = pending(approved);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->operation, "scene.add_cube");
    EXPECT_EQ(shown->application, "blender");
    EXPECT_EQ(shown->description, "Add a cube.");
    EXPECT_EQ(shown->arguments, R"({"size":1})");
    ASSERT_TRUE(resolved(approved, true, false));
    EXPECT_EQ(outcome(approved), (json{{"approved", true}, {"forSession", false}, {"asked", true}}));
    auto after = recorder.wait_for([&](const ExecutorSnapshot& s) {
        return s.pending_approvals.empty() && !s.recent_requests.empty() &&
               s.recent_requests.front().request_id == approved && s.recent_requests.front().finished_at_ms;
    });
    EXPECT_TRUE(after);

    // Denied, with the whole-session box ticked: nothing runs and no session is allowed.
    const auto denied = ask(device, {{"sessionId", "chat-1"}});
    ASSERT_TRUE(pending(denied));
    ASSERT_TRUE(resolved(denied, false, true));
    EXPECT_EQ(outcome(denied), (json{{"approved", false}, {"forSession", false}, {"asked", true}}));
    EXPECT_FALSE(fs::exists(approvals_file()));
    EXPECT_NE(current_executor_snapshot(*ko->executor).recent_requests.front().request_id, denied);

    // Allowed for the session: saved, and the session's next change goes through unasked.
    const auto whole = ask(device, {{"sessionId", "chat-2"}});
    ASSERT_TRUE(pending(whole));
    ASSERT_TRUE(resolved(whole, true, true));
    EXPECT_EQ(outcome(whole), (json{{"approved", true}, {"forSession", true}, {"asked", true}}));
    ASSERT_TRUE(eventually([&] { return saved_approvals() == R"(["chat-2"])"; }));
    const auto unasked = ask(device, {{"sessionId", "chat-2"}});
    EXPECT_EQ(outcome(unasked), (json{{"approved", true}, {"forSession", false}, {"asked", false}}));
    for (const auto& s : recorder.seen())
        for (const auto& a : s.pending_approvals) EXPECT_NE(a.request_id, unasked);

    // The answer for a request that is no longer pending is refused, as for any other.
    auto late = resolve(whole, true, false);
    ASSERT_EQ(late.kind, commands::Answer::Kind::error);
    EXPECT_EQ(late.value["message"], kApprovalNotPending);
}

TEST_F(ExecutorServiceLink, AllowedSessionsOutliveTheExecutor) {
    start();
    ASSERT_TRUE(connected());
    const std::string device = standin.get("/_standin/devices")[0]["id"];
    const auto first = ask(device, {{"sessionId", "chat-7"}});
    ASSERT_TRUE(pending(first));
    ASSERT_TRUE(resolved(first, true, true));
    ASSERT_TRUE(eventually([&] { return saved_approvals() == R"(["chat-7"])"; }));

    // A new executor is told the allowed sessions at its start and asks nothing for them.
    EXPECT_EQ(call("executor_stop").value["state"], "stopped");
    start();
    ASSERT_TRUE(connected());
    EXPECT_EQ(folder.inputs().back(), R"({"session_ids":["chat-7"],"type":"allow_sessions"})");
    const auto again = ask(device, {{"sessionId", "chat-7"}});
    EXPECT_EQ(outcome(again)["asked"], false);
    const auto other = ask(device, {{"sessionId", "chat-8"}});
    ASSERT_TRUE(pending(other));
    ASSERT_TRUE(resolved(other, false, false));
    EXPECT_EQ(outcome(other)["approved"], false);
}

TEST_F(ExecutorServiceLink, TheServiceRefusesAWrongDeviceCredential) {
    start_with_credential("dc_not-the-one");
    auto refused = recorder.wait_for([](const ExecutorSnapshot& s) { return s.last_disconnect.has_value(); });
    ASSERT_TRUE(refused) << executor_log();
    EXPECT_EQ(*refused->last_disconnect, disconnect_sentence("rejected", ""));
    EXPECT_EQ(refused->state, ExecutorState::reconnecting);
    const std::string device = standin.get("/_standin/devices")[0]["id"];

    // The work routes answer only the device's own credential.
    auto client = standin.control();
    const std::string work = "/v1/devices/" + device + "/work?waitMs=0";
    const std::string credential = [&] {
        auto stored = run_on(rt, ensure_registered_device(session, session->require_user_id().value(), "Studio PC"));
        return stored ? stored->device.credential : std::string();
    }();
    struct Case {
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {{}, 401},
        {{{"Authorization", "Device dc_not-the-one"}}, 401},
        {{{"Authorization", "Bearer " + credential}}, 401},
        {{{"Authorization", "Device " + credential}}, 204},
    };
    for (const auto& c : cases) {
        auto res = client.Get(work.c_str(), c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
    }
    auto other = client.Get(("/v1/devices/dev_other/work?waitMs=0"), {{"Authorization", "Device " + credential}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 401);
}

// A run of the assistant asks this computer for its scene change under the step's own request
// id: the approval the artist sees names the step, and the answer lets the run go on to its
// result, saved in the session's project folder. Each approved run saves the lantern's next
// version, built from the one before; a declined one ends with its reply and no outcome.
TEST_F(ExecutorServiceLink, ARunsSceneChangeIsTheStepsApproval) {
    start();
    ASSERT_TRUE(connected());
    const std::string device = standin.get("/_standin/devices")[0]["id"];
    const auto bearer = sign_in();
    const auto chat = new_chat(bearer, device);
    EXPECT_EQ(chat["workspace_id"], "ws-1");  // the folder the executor works in
    standin.post("/_standin/timing", {{"speed", 50}});

    // A message whose scene change the artist answers: the script the approval showed, the
    // events of the finished run (name and data) and those of them that name the change's step.
    struct Answered {
        std::string script;
        std::vector<json> events, of_step;
        json deliverable() const {
            auto it = std::ranges::find_if(of_step, [](const json& d) { return d.contains("native_project"); });
            return it == of_step.end() ? json() : *it;
        }
    };
    std::set<std::string> asked;
    auto run_answered = [&](bool approved) {
        Answered out;
        const auto run = send(bearer, chat["id"], "Add a lantern");
        const auto step = held_change(asked);
        EXPECT_TRUE(step) << executor_log();
        if (!step) return out;
        asked.insert(*step);
        for (const auto& a : current_executor_snapshot(*ko->executor).pending_approvals)
            if (a.request_id == *step && !a.scripts.empty()) out.script = a.scripts.front().source.value_or("");
        EXPECT_TRUE(resolved(*step, approved, false));
        EXPECT_TRUE(eventually([&] { return run_status(bearer, run)["status"] == "completed"; }));
        auto stream = standin.control().Get(("/v1/runs/" + run + "/events").c_str(), bearer);
        std::istringstream lines(stream ? stream->body : "");
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("event: "))
                out.events.push_back({{"event", line.substr(7)}});
            else if (line.starts_with("data: ") && !out.events.empty())
                out.events.back()["data"] = json::parse(line.substr(6))["data"];
        for (const auto& e : out.events)
            if (e["data"].value("request_id", "") == *step) out.of_step.push_back(e["data"]);
        EXPECT_GE(out.of_step.size(), 2u);  // requested, awaiting approval, ...
        return out;
    };
    const auto scenes = folder.project / "scenes";

    const auto first = run_answered(true);
    ASSERT_FALSE(first.of_step.empty());
    EXPECT_EQ(first.of_step.front()["operation"], "blender.script");
    EXPECT_FALSE(first.of_step.front()["arguments"].contains("source"));
    auto result =
        std::ranges::find_if(first.of_step, [](const json& d) { return d.contains("data") || d.contains("error"); });
    ASSERT_NE(result, first.of_step.end());
    EXPECT_FALSE(result->contains("error")) << result->dump();
    EXPECT_EQ(first.deliverable()["native_project"], (scenes / "lantern_v001.blend").string());
    EXPECT_FALSE(first.deliverable().contains("source"));
    EXPECT_NE(first.script.find("//scenes/lantern_v001.blend"), std::string::npos) << first.script;
    // The files the report names are there, so their links lead somewhere.
    EXPECT_TRUE(fs::is_regular_file(scenes / "lantern_v001.blend"));
    for (const auto* view : {"sheet", "front", "side"})
        EXPECT_GT(fs::file_size(folder.project / "previews" / ("lantern_v001_" + std::string(view) + ".png")), 0u);

    // Declined: nothing saved, and the run ends with its reply: completed, no outcome the
    // timeline notes below it (as "blocked" would be).
    const auto declined = run_answered(false);
    EXPECT_TRUE(declined.deliverable().is_null());
    ASSERT_GE(declined.events.size(), 2u);
    EXPECT_EQ(declined.events.end()[-2], (json{{"event", "run_outcome"}, {"data", {{"outcome", "completed"}}}}));
    EXPECT_EQ(declined.events.back(), (json{{"event", "run_finished"}, {"data", {{"status", "completed"}}}}));
    EXPECT_FALSE(fs::exists(scenes / "lantern_v002.blend"));

    // Approved again: the next version, built from the last one, beside it.
    const auto second = run_answered(true);
    ASSERT_FALSE(second.of_step.empty());
    EXPECT_EQ(second.deliverable()["native_project"], (scenes / "lantern_v002.blend").string());
    EXPECT_EQ(second.deliverable()["source"], (scenes / "lantern_v001.blend").string());
    EXPECT_EQ(second.of_step.front()["arguments"]["source"], second.deliverable()["source"]);
    EXPECT_NE(second.script.find("//scenes/lantern_v002.blend"), std::string::npos) << second.script;
    EXPECT_TRUE(fs::is_regular_file(scenes / "lantern_v002.blend"));
    EXPECT_GT(fs::file_size(folder.project / "previews" / "lantern_v002_front.png"), 0u);

    // Unanswered until it expired: the approval it waited for blocked the request, and the run's
    // outcome says so.
    standin.post("/_standin/timing", {{"speed", 50}, {"approvalSeconds", 1}});
    const auto lapsed = send(bearer, chat["id"], "Add a lantern");
    ASSERT_TRUE(eventually([&] { return run_status(bearer, lapsed)["status"] == "completed"; }));
    EXPECT_EQ(run_status(bearer, lapsed)["outcome"], "blocked");
    EXPECT_FALSE(fs::exists(scenes / "lantern_v003.blend"));
}

// A run stopped while its scene change waits for the artist withdraws the change: the executor
// lets it go, a new executor is not handed it again, and the next run's change is asked and
// answered as any other.
TEST_F(ExecutorServiceLink, AStoppedRunWithdrawsItsSceneChange) {
    start();
    ASSERT_TRUE(connected());
    const std::string device = standin.get("/_standin/devices")[0]["id"];
    const auto bearer = sign_in();
    const std::string chat = new_chat(bearer, device)["id"];
    standin.post("/_standin/timing", {{"speed", 50}, {"approvalSeconds", 90}});

    const auto stopped = send(bearer, chat, "Add a lantern");
    const auto first = held_change();
    ASSERT_TRUE(first) << executor_log();
    auto cancel = standin.control().Post(("/v1/runs/" + stopped + "/cancel").c_str(), bearer, "{}", "application/json");
    ASSERT_TRUE(cancel && cancel->status == 200);
    json item;
    ASSERT_TRUE(eventually([&] {
        item = standin.get("/_standin/executor-requests/" + *first);
        return item["state"] == "withdrawn";
    })) << item.dump();
    EXPECT_TRUE(item["outcome"].is_null());
    ASSERT_TRUE(eventually([&] { return !holds(*first); })) << executor_log();
    EXPECT_EQ(resolve(*first, true, false).value["message"], kApprovalNotPending);

    // A new executor of this computer takes over the device's work: the withdrawn change is not
    // part of it.
    EXPECT_EQ(call("executor_stop").value["state"], "stopped");
    start();
    ASSERT_TRUE(connected());
    const auto next = send(bearer, chat, "Add a lantern");
    const auto second = held_change({*first});
    ASSERT_TRUE(second) << executor_log();
    for (const auto& s : recorder.seen())
        for (const auto& a : s.pending_approvals) EXPECT_NE(a.request_id, *first);
    ASSERT_TRUE(resolved(*second, true, false));
    EXPECT_EQ(outcome(*second), (json{{"approved", true}, {"forSession", false}, {"asked", true}}));
    ASSERT_TRUE(eventually([&] { return run_status(bearer, next)["status"] == "completed"; }));
    EXPECT_EQ(standin.get("/_standin/executor-requests/" + *first)["state"], "withdrawn");
}

// An approval nobody answers lapses on this computer when it expires, as the service's own wait
// does, instead of staying listed for the artist; the service lists it as expired.
TEST_F(ExecutorServiceLink, AnUnansweredApprovalLapsesWhenItExpires) {
    start();
    ASSERT_TRUE(connected());
    const std::string device = standin.get("/_standin/devices")[0]["id"];
    // The second counts from before the ask: the executor starts its count once it has the
    // request, and this computer stamps the expiry once it reads the executor's line. A loaded
    // machine can end the wait before the stamped time, never before a second after the ask.
    const double asked_at_ms = unix_now_ms();
    const auto lapsing = ask(device, {{"expiresIn", 1}});
    const auto shown = pending(lapsing);
    const double seen_at_ms = unix_now_ms();
    ASSERT_TRUE(shown) << executor_log();
    EXPECT_GE(shown->expires_at_ms, asked_at_ms + 1000);
    EXPECT_LE(shown->expires_at_ms, seen_at_ms + 1000);
    ASSERT_TRUE(eventually([&] { return !holds(lapsing); })) << executor_log();
    EXPECT_GE(unix_now_ms(), asked_at_ms + 1000);
    json listed;
    ASSERT_TRUE(eventually([&] {
        for (const auto& item : standin.get("/_standin/executor-requests"))
            if (item["requestId"] == lapsing) listed = item;
        return listed["state"] == "expired";
    })) << listed.dump();
    EXPECT_TRUE(listed["outcome"].is_null());
    EXPECT_TRUE(listed["runId"].is_null());
    // Nothing ran, and the next change is asked as usual.
    for (const auto& r : current_executor_snapshot(*ko->executor).recent_requests) EXPECT_NE(r.request_id, lapsing);
    const auto next = ask(device, {});
    ASSERT_TRUE(pending(next));
    ASSERT_TRUE(resolved(next, false, false));
    EXPECT_EQ(outcome(next)["approved"], false);
}

// The files of a session's runs go to the session's own project folder, as this computer's
// executor named it, also while that executor works in another folder.
TEST_F(ExecutorServiceLink, ARunSavesInItsSessionsFolderWhereverTheExecutorWorks) {
    start();
    ASSERT_TRUE(connected());
    const std::string device = standin.get("/_standin/devices")[0]["id"];
    const auto other = folder.root / "Other Project";
    fs::create_directories(other);
    ASSERT_TRUE(ko->workspaces->with_store([&](WorkspaceStore& store) -> Result<void> {
        Workspace second = store.workspaces.front();
        second.id = "ws-2";
        second.path = other.string();
        store.workspaces.push_back(second);
        store.active_id = "ws-2";
        return {};
    }));
    EXPECT_EQ(call("executor_stop").value["state"], "stopped");
    start();
    ASSERT_TRUE(connected());
    // Connected once its first work poll, naming the other folder, reached the service.

    const auto bearer = sign_in();
    const std::string chat = new_chat(bearer, device, "ws-1")["id"];
    standin.post("/_standin/timing", {{"speed", 50}});
    const std::string run = standin.post("/_standin/sessions/" + chat + "/runs", {{"scenario", "long"}})["id"];
    ASSERT_TRUE(eventually([&] { return run_status(bearer, run)["status"] == "completed"; }));
    EXPECT_TRUE(fs::is_regular_file(folder.project / "scenes" / "lantern_v002.blend"));
    EXPECT_FALSE(fs::exists(other / "scenes"));
    auto events = standin.control().Get(("/v1/runs/" + run + "/events").c_str(), bearer);
    ASSERT_TRUE(events);
    EXPECT_NE(events->body.find(json((folder.project / "scenes" / "lantern_v001.blend").string()).dump()),
              std::string::npos);
}

}  // namespace
}  // namespace korimel::test

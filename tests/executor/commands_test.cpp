// The executor commands as the pages call them, through the dispatcher.
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "korimel/api/url.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/credentials.hpp"
#include "platform/services.hpp"
#include "support.hpp"
#include "support/fake_app_handle.hpp"
#include "support/invoke.hpp"

namespace korimel::test {
namespace {

class ExecutorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        auto url = validate_base_url("http://127.0.0.1:9", kApiUrlVariable, kApiLabel);
        ASSERT_TRUE(url);
        ko->runtime = &rt;
        ko->api_base = "http://127.0.0.1:9";
        ko->resource_dir = folder.resources;
        ko->session = std::make_shared<SessionStore>(
            ServiceConnection{*url, nullptr}, std::make_shared<korimel::platform::MemoryCredentialStore>(), [] {});
        ko->executor = std::make_shared<ExecutorManager>(recorder.notifier(), folder.root / "session-approvals.json",
                                                         quick_timings());
        ko->workspaces = std::make_shared<WorkspaceState>();
        ko->workspaces_path = folder.root / "workspaces.json";
    }
    void TearDown() override { run_on(rt, stop_executor(ko->executor)); }

    commands::Answer call(std::string_view name, json args = json::object()) {
        commands::Context ctx{app, services, ko, &rt, "main"};
        auto answer = korimel::testing::invoke(dispatcher, name, std::move(args), ctx);
        EXPECT_TRUE(answer);
        return answer ? *answer : commands::Answer::reject("unknown");
    }

    runtime::Runtime rt{2, 2};
    StandinFolder folder;
    Recorder recorder;
    commands::Dispatcher dispatcher;
    std::shared_ptr<korimel::testing::FakeAppHandle> app = std::make_shared<korimel::testing::FakeAppHandle>();
    std::shared_ptr<platform::Services> services = std::make_shared<platform::Services>();
    std::shared_ptr<Korimel> ko = std::make_shared<Korimel>();
};

TEST_F(ExecutorCommands, IdleAnswersAndRefusals) {
    using Kind = commands::Answer::Kind;
    auto status = call("executor_status");
    ASSERT_EQ(status.kind, Kind::ok);
    EXPECT_EQ(status.value["state"], "stopped");
    EXPECT_EQ(call("executor_logs").value, json::array());

    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string kind;
        std::string message;
    };
    const Case cases[] = {
        {"signed out", [] {}, "session_expired", "Your session has expired. Sign in again."},
        {"no project folder",
         [&] {
             ko->session->set_signed_in_for_tests({"user-1", "one@example.com", "user"},
                                                  {"tok", unix_now_secs() + 3600});
         },
         "executor", "Choose a project folder first."},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto started = call("executor_start", {{"deviceName", "Studio PC"}});
        ASSERT_EQ(started.kind, Kind::error) << c.what;
        EXPECT_EQ(started.value["kind"], c.kind) << c.what;
        EXPECT_EQ(started.value["message"], c.message) << c.what;
    }

    auto approval =
        call("executor_resolve_approval", {{"requestId", "r-1"}, {"approved", true}, {"forSession", false}});
    ASSERT_EQ(approval.kind, Kind::error);
    EXPECT_EQ(approval.value["message"], "This approval is no longer pending on this computer.");
    auto stopped = call("executor_stop");
    ASSERT_EQ(stopped.kind, Kind::ok);
    EXPECT_EQ(stopped.value["state"], "stopped");
    EXPECT_TRUE(recorder.seen().empty());
}

// The page reads the status in its declared member order; a sorted form would start at
// "advertised_operations".
TEST_F(ExecutorCommands, StatusKeepsItsDeclaredMemberOrder) {
    const std::string stopped =
        R"({"state":"stopped","workspace_id":null,"device_id":null,"runtime":null,"catalog_digest":null,)"
        R"("declared_operations":0,"advertised_operations":0,"applications":[],"connected_applications":[],)"
        R"("last_error":null,"last_disconnect":null,"pending_approvals":[],"recent_requests":[],"restarts":0,)"
        R"("started_at_ms":null,"connected_at_ms":null})";
    for (const char* name : {"executor_status", "executor_stop"}) {
        auto answer = call(name);
        ASSERT_EQ(answer.kind, commands::Answer::Kind::ok) << name;
        EXPECT_EQ(answer.value.dump(), stopped) << name;
    }
}

}  // namespace
}  // namespace korimel::test

// The update commands through the dispatcher as the page calls them, with the events the page
// receives.
#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.hpp"
#include "korimel/state.hpp"
#include "korimel/updates/manifest.hpp"
#include "korimel/updates/task.hpp"
#include "support.hpp"
#include "support/eventually.hpp"
#include "support/fake_app_handle.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using namespace korimel::commands;
using namespace updates_test;

namespace {

// Each test gets a Korimel wired in SetUp to a loopback server with two routes: update checks that
// block until released, and a status route the test can switch to failing.
struct UpdateCommands : ::testing::Test {
    Dispatcher dispatcher;
    runtime::Runtime runtime{2, 1};
    std::shared_ptr<korimel::testing::FakeAppHandle> app = std::make_shared<korimel::testing::FakeAppHandle>();
    LoopbackServer server;
    // Test WithUpdatesOffNothingIsSent sets this to false after SetUp and still expects every
    // update command refused, so UpdateState reads it when commands come, not only at
    // construction.
    std::atomic<bool> on{true};
    TempDir dir{"korimel-update-commands"};
    std::shared_ptr<Korimel> ko = std::make_shared<Korimel>();
    // The check waits for this, so a test sees the phase while the task is under way.
    std::promise<void> release_check;
    // Shared so the server's handler thread can wait on it; every update check hangs until
    // release() or TearDown sets the promise.
    std::shared_future<void> check_released = release_check.get_future().share();

    void SetUp() override {
        // Counts the request before blocking, so a test can see a check arrive while it is held.
        // After release it answers 204, which the tests below expect to end as kFailedUnavailable.
        server.server.Get(R"(/v1/app/update/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++server.requests;
            check_released.wait();
            res.status = 204;
        });
        // Keeps the request's target and whether it carried Authorization. With `status_down` set,
        // it answers 503 with a message that the page must receive unchanged.
        server.server.Get("/v1/app/status", [this](const httplib::Request& req, httplib::Response& res) {
            ++server.requests;
            status_target = req.target;
            status_authorized = req.has_header("Authorization");
            if (status_down) {
                res.status = 503;
                res.set_content(R"({"error":{"message":"Updates are paused."}})", "application/json");
                return;
            }
            res.set_content(R"({"update_available":false})", "application/json");
        });
        server.start();
        ko->runtime = &runtime;
        ko->app = app;
        ko->api_base = server.base();
        ko->http = plain_http_client();
        ko->updates = std::make_shared<updates::UpdateState>(
            [app = app](const nlohmann::ordered_json& phase) { app->emit("korimel://update", phase); },
            updates::UpdaterConfig{server.base() + "/v1/app/update/{{target}}/{{arch}}/{{current_version}}",
                                   release_key()},
            dir.path, on);
    }
    // Setting the promise unblocks a handler still waiting, so the server can stop. `released`
    // guards against a second set_value, which would throw.
    void TearDown() override {
        if (!released) release_check.set_value();
    }
    bool released = false;
    std::string status_target;
    bool status_authorized = false;
    std::atomic<bool> status_down{false};
    void release() {
        release_check.set_value();
        released = true;
    }

    // Dereferences the result at once, so each test assumes the dispatcher produced an answer for
    // `name`.
    Answer call(std::string_view name) {
        return *korimel::testing::invoke(dispatcher, name, nlohmann::json::object(),
                                         Context{app, nullptr, ko, &runtime, "main"});
    }
    std::vector<std::string> update_events() {
        std::vector<std::string> out;
        for (const auto& e : app->events_named("korimel://update")) out.push_back(e.text);
        return out;
    }
    // The timeout result is ignored; the exact comparison that follows reports any event that did
    // not arrive.
    void wait_for_events(std::size_t n) {
        (void)korimel::testing::eventually([&] { return update_events().size() >= n; });
    }
};

// Compared as text, so key order and spacing must match what the page receives.
const std::string kChecking = R"({"phase":"checking"})";

}  // namespace

TEST_F(UpdateCommands, WithUpdatesOffNothingIsSent) {
    on = false;
    auto info = call("update_info");
    EXPECT_EQ(info.value.dump(),
              nlohmann::ordered_json(
                  {{"enabled", false}, {"version", KORIMEL_VERSION}, {"platform", updates::this_platform().key()}})
                  .dump());
    for (auto name : {"update_status", "update_download", "update_install"}) {
        auto refused = call(name);
        EXPECT_EQ(refused.kind, Answer::Kind::error) << name;
        EXPECT_EQ(refused.value["kind"], "validation") << name;
        EXPECT_EQ(refused.value["message"], "This build does not update itself.") << name;
    }
    EXPECT_EQ(call("update_snapshot").value.dump(), R"({"phase":"idle"})");
    EXPECT_EQ(server.requests, 0);
    EXPECT_TRUE(update_events().empty());
}

// The second download finds the first check still blocked and adds neither an event nor a request.
// After the failure a download starts a fresh check: 4 events and 2 requests.
TEST_F(UpdateCommands, DownloadTwiceStartsOneTaskAndAgainAfterAFailure) {
    EXPECT_EQ(call("update_download").kind, Answer::Kind::ok);
    EXPECT_EQ(call("update_download").kind, Answer::Kind::ok);
    EXPECT_EQ(update_events(), std::vector<std::string>{kChecking});
    EXPECT_EQ(call("update_snapshot").value.dump(), kChecking);
    release();
    wait_for_events(2);
    EXPECT_EQ(update_events(), (std::vector<std::string>{kChecking, kFailedUnavailable}));
    EXPECT_EQ(server.requests, 1);

    EXPECT_EQ(call("update_download").kind, Answer::Kind::ok);
    wait_for_events(4);
    EXPECT_EQ(update_events(),
              (std::vector<std::string>{kChecking, kFailedUnavailable, kChecking, kFailedUnavailable}));
    EXPECT_EQ(server.requests, 2);
}

// The status route asks for this build by version and platform in the query, and sends no
// credentials.
TEST_F(UpdateCommands, StatusIsPublicAndAsksForThisBuild) {
    auto status = call("update_status");
    EXPECT_EQ(status.kind, Answer::Kind::ok);
    EXPECT_EQ(status.value.dump(), R"({"update_available":false})");
    EXPECT_FALSE(status_authorized);
    EXPECT_EQ(status_target,
              std::string("/v1/app/status?version=") + KORIMEL_VERSION + "&platform=" + updates::this_platform().key());

    // Atomic because the server thread reads it while the test thread writes it.
    status_down = true;
    auto down = call("update_status");
    EXPECT_EQ(down.value["kind"], "http");
    EXPECT_EQ(down.value["status"], 503);
    EXPECT_EQ(down.value["message"], "Updates are paused.");
}

TEST_F(UpdateCommands, InstallWithNothingDownloadedIsAConflict) {
    auto refused = call("update_install");
    EXPECT_EQ(refused.value["kind"], "conflict");
    EXPECT_EQ(refused.value["message"], "There is no downloaded update to install.");
    EXPECT_TRUE(update_events().empty()) << "the phase stays as it was";
}

// This test program is no installed copy: the installation fails, and the release is gone.
TEST_F(UpdateCommands, AFailedInstallationAnswersAndForgetsTheRelease) {
    // The kept release must name an archive that exists, so the installation itself is what fails.
    std::ofstream(dir.path / "1.2.0.tar.gz") << "archive";
    ko->updates->keep({"1.2.0", dir.path / "1.2.0.tar.gz"});
    auto failed = call("update_install");
    EXPECT_EQ(failed.value["kind"], "internal");
    EXPECT_EQ(failed.value["message"], "The update could not be installed.");
    EXPECT_EQ(update_events(), (std::vector<std::string>{R"({"phase":"installing","version":"1.2.0"})",
                                                         R"({"phase":"failed","step":"install","reason":"install"})"}));
    // The failure forgot the release, so a second install is the no-update conflict. No exit code
    // was asked of the app.
    EXPECT_EQ(call("update_install").value["message"], "There is no downloaded update to install.");
    EXPECT_TRUE(app->exit_codes().empty());
}

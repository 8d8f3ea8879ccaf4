#include <gtest/gtest.h>

#include "korimel/executor/start.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "support.hpp"

namespace korimel::test {
namespace {

class ExecutorStart : public ::testing::Test {
protected:
    void SetUp() override {
        ko->runtime = &rt;
        ko->api_base = "http://127.0.0.1:9/api//";
        ko->resource_dir = folder.resources;
        ko->workspaces_path = folder.root / "workspaces.json";
        // The manager publishes its snapshots to the recorder and keeps session approvals under
        // the folder root; quick_timings shortens its waits.
        ko->executor = std::make_shared<ExecutorManager>(recorder.notifier(), folder.root / "session-approvals.json",
                                                         quick_timings());
        WorkspaceStore store;
        Workspace mine;
        mine.id = "ws-1";
        mine.path = folder.project.string();
        mine.user_id = "user-1";
        mine.approval_policy = ApprovalPolicy::allow;
        mine.scripts = true;
        // A copy differing only in id and owner, so making it active tests that the start accepts
        // only the signed-in user's workspace.
        Workspace theirs = mine;
        theirs.id = "ws-2";
        theirs.user_id = "user-2";
        store.workspaces = {mine, theirs};
        store.active_id = "ws-1";
        // Becomes VFX_MAYA_EXE in the executor's environment.
        store.application_paths = {{"maya", "/opt/maya/bin/maya"}};
        ko->workspaces = std::make_shared<WorkspaceState>(store);
    }
    void TearDown() override { run_on(rt, stop_executor(ko->executor)); }

    ExecutorStartServices services() {
        ExecutorStartServices s;
        s.require_user_id = [this]() -> asio::awaitable<Result<std::string>> {
            // Fails the way an expired session does; otherwise it answers the owner of ws-1.
            if (!signed_in) co_return fail(ErrorKind::session_expired, "Your session has expired. Sign in again.");
            co_return std::string("user-1");
        };
        s.ensure_registered_device = [this](std::string,
                                            std::string name) -> asio::awaitable<Result<DeviceRegistration>> {
            // Counts calls and records the device name. When asked, it stops the executor in the
            // middle of the start, which the start must answer with an error.
            ++registrations;
            device_name = name;
            if (stop_during_registration) co_await stop_executor(ko->executor);
            co_return DeviceRegistration{"device-9", "cred-9"};
        };
        s.session = session;
        return s;
    }
    // Runs start_executor to its end on rt with "Studio PC" as the device name.
    Result<ExecutorSnapshot> start() { return run_on(rt, start_executor(ko, "Studio PC", services())); }
    void set_active(std::optional<std::string> id) {
        (void)ko->workspaces->with_store([&](WorkspaceStore& s) -> Result<void> {
            s.active_id = id;
            return {};
        });
    }

    runtime::Runtime rt{2};
    StandinFolder folder;
    std::shared_ptr<Korimel> ko = std::make_shared<Korimel>();
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    Recorder recorder;
    bool signed_in = true;
    bool stop_during_registration = false;
    int registrations = 0;
    std::string device_name;
};

TEST_F(ExecutorStart, RefusalsLeaveTheStatusAlone) {
    struct Case {
        std::function<void()> arrange;
        ErrorKind kind;
        std::string message;
    };
    const std::string build = std::string(kExecutorBuildMessage);
    const Case cases[] = {
        {[&] { signed_in = false; }, ErrorKind::session_expired, "Your session has expired. Sign in again."},
        {[&] { set_active(std::nullopt); }, ErrorKind::executor, "Choose a project folder first."},
        {[&] { set_active("ws-2"); }, ErrorKind::executor, "Choose a project folder first."},
        {[&] { std::filesystem::remove_all(folder.project); }, ErrorKind::executor,
         "The project folder is missing. Choose it again."},
        {[&] { std::filesystem::remove(folder.program); }, ErrorKind::executor, build},
    };
    for (const auto& c : cases) {
        // SetUp runs again for each case so that each starts from a fresh manager and store; the
        // folder and program link are restored because some cases remove them.
        SetUp();
        signed_in = true;
        std::filesystem::create_directories(folder.project);
        std::error_code ec;
        if (!std::filesystem::exists(folder.program, ec))
            std::filesystem::create_symlink(standin_executor_binary(), folder.program);
        c.arrange();
        auto r = start();
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.message);
    }
    // Zero across all five cases, and nothing published to the recorder.
    EXPECT_EQ(registrations, 0);  // every refusal came before the device registration
    EXPECT_TRUE(recorder.seen().empty());
}

TEST_F(ExecutorStart, StartsForTheActiveFolderAndRecordsIt) {
    auto started = start();
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->workspace_id, "ws-1");
    EXPECT_EQ(started->device_id, "device-9");
    EXPECT_EQ(device_name, "Studio PC");
    ASSERT_TRUE(recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == ExecutorState::connected; }));
    auto argv = folder.starts().at(0)["argv"];
    // The API base with its trailing slashes trimmed; the approval policy and the script fallback
    // ("enabled", since scripts is true) come from the active workspace.
    EXPECT_EQ(argv[3], "http://127.0.0.1:9/api");
    EXPECT_EQ(argv[12], "--approval-policy");
    EXPECT_EQ(argv[13], "allow");
    EXPECT_EQ(argv[15], "enabled");
    // The first input carries the session's token and the credential from registration.
    EXPECT_EQ(folder.inputs().at(0), R"({"access_token":"tok-1","device_credential":"cred-9","type":"auth"})");
    // Read back from disk: the start saved the active id and stamped last_used_at on the
    // workspace.
    auto saved = load_workspace_store(ko->workspaces_path);
    EXPECT_EQ(saved.active_id, "ws-1");
    EXPECT_GT(find_workspace(saved.workspaces, "ws-1")->last_used_at, 0);
}

TEST_F(ExecutorStart, OnlySupportedApplicationsReachTheEnvironment) {
    // A hand-edited "workspaces.json": ids that are no application must not name variables.
    (void)ko->workspaces->with_store([](WorkspaceStore& s) -> Result<void> {
        // Ids that are no application are dropped: neither this one nor "path" may name a
        // variable, and "ld_preload" among the switched-off ones is dropped too, leaving only
        // nuke.
        s.application_paths["LD_PRELOAD=/tmp/x.so #"] = "/x";
        s.application_paths["path"] = "/y";
        s.applications_off = {"nuke", "ld_preload"};
        return {};
    });
    ASSERT_TRUE(start());
    ASSERT_TRUE(recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == ExecutorState::connected; }));
    const auto first = folder.starts().at(0);
    std::vector<std::string> vfx;
    for (const auto& entry : first["env"]) {
        const std::string text = entry;
        // Collects every entry that a bad id could have produced, so a leak shows up next to the
        // two expected entries.
        if (text.rfind("VFX_", 0) == 0 || text.rfind("LD_", 0) == 0 || text.rfind("PATH=/y", 0) == 0)
            vfx.push_back(text);
    }
    EXPECT_EQ(vfx, (std::vector<std::string>{"VFX_MAYA_EXE=/opt/maya/bin/maya", "VFX_NUKE_OFF=1"}));
}

TEST_F(ExecutorStart, PicksTheAccountsOwnRecordAmongDuplicateIds) {
    (void)ko->workspaces->with_store([&](WorkspaceStore& s) -> Result<void> {
        // A copy of user-2's record renamed ws-1, placed first and pointing elsewhere: the start
        // must stamp user-1's record at index 1 and leave this one unstamped.
        Workspace copy = s.workspaces[1];
        copy.id = "ws-1";
        copy.path = (folder.root / "elsewhere").string();
        s.workspaces.insert(s.workspaces.begin(), copy);
        return {};
    });
    auto started = start();
    ASSERT_TRUE(started) << started.error().message;
    auto saved = load_workspace_store(ko->workspaces_path);
    EXPECT_EQ(saved.workspaces[0].last_used_at, 0);
    EXPECT_GT(saved.workspaces[1].last_used_at, 0);
}

TEST_F(ExecutorStart, AStopDuringTheStartAnswersAnError) {
    stop_during_registration = true;
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, ErrorKind::executor);
    EXPECT_EQ(started.error().message, "The executor was stopped before it started.");
    // The stop wins: the status stays stopped and no program was started.
    EXPECT_EQ(current_executor_snapshot(*ko->executor).state, ExecutorState::stopped);
    EXPECT_TRUE(folder.starts().empty());
}

// The store's lock is held while another command saves it: the start waits for it on the
// blocking pool, and the runtime's one thread stays free for everything else.
TEST_F(ExecutorStart, AStoreBeingSavedHoldsUpNoRuntimeThread) {
    runtime::Runtime one{1, 2};
    ko->runtime = &one;
    std::promise<void> held, release;
    // Holds the store's lock until the test releases it.
    std::thread saver([&] {
        (void)ko->workspaces->with_store([&](WorkspaceStore&) -> Result<void> {
            held.set_value();
            release.get_future().wait();
            return {};
        });
    });
    // The start must begin only once the lock is held, or it would not have to wait.
    held.get_future().wait();
    auto started = asio::co_spawn(one.executor(), start_executor(ko, "Studio PC", services()), asio::use_future);
    auto probe = asio::co_spawn(
        one.executor(), []() -> asio::awaitable<int> { co_return 1; }(), asio::use_future);
    // A held thread would run it only once the save below is released.
    EXPECT_TRUE(arrives(probe));
    // Once the save returns, the waiting start goes on and must succeed.
    release.set_value();
    saver.join();
    ASSERT_TRUE(arrives(started));
    EXPECT_TRUE(started.get());
    run_on(one, stop_executor(ko->executor));
    // Points back at rt before the local runtime is destroyed, so TearDown's stop runs there.
    ko->runtime = &rt;
}

}  // namespace
}  // namespace korimel::test

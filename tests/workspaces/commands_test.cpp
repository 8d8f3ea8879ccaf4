// The workspace and setup commands through the dispatcher, as the pages call them, with a
// signed-in session and a folder picker that answers what the test tells it.
#include <gtest/gtest.h>

#include <deque>

#include "commands/dispatcher.hpp"
#include "executor/support.hpp"
#include "fixture.hpp"
#include "korimel/api/url.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/binding.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/credentials.hpp"
#include "platform/folder_picker.hpp"
#include "platform/services.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_picker.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using korimel::testing::FakePicker;
using korimel::testing::TempDir;
using korimel::testing::write_file;
using nlohmann::json;

namespace {

// Wires a Korimel object with a signed-in SessionStore, empty workspace state, a store file inside
// the temp folder and a FakePicker as the folder picker. Commands then run through a real
// Dispatcher.
class WorkspaceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // A base URL that validate_base_url accepts; the session below is signed in through
        // set_signed_in_for_tests, not through that service.
        auto url = validate_base_url("http://127.0.0.1:9", kApiUrlVariable, kApiLabel);
        ASSERT_TRUE(url);
        // Credentials go to an in-memory store; the last argument is an empty callback.
        session = std::make_shared<SessionStore>(ServiceConnection{*url, nullptr},
                                                 std::make_shared<platform::MemoryCredentialStore>(), [] {});
        sign_in("user-1");
        ko->runtime = &rt;
        ko->session = session;
        ko->workspaces = std::make_shared<WorkspaceState>();
        // on_disk reads this file, so tests can check what the commands persisted, apart from the
        // in-memory state.
        ko->workspaces_path = dir / "data" / "workspaces.json";
        services->folder_picker = picker;
        std::filesystem::create_directories(dir / "shows");
        // Matches the HOME that the home member sets, so the home folder exists when a test picks
        // it.
        std::filesystem::create_directories(dir / "home");
    }

    void sign_in(const std::string& user) {
        // The token expires an hour from now, so the session stays valid for the whole test; the
        // email is built from the user id.
        session->set_signed_in_for_tests({user, user + "@example.com", "user"}, {"tok", unix_now_secs() + 3600});
    }

    // Each call builds a Context for the "main" window. If invoke gives no answer, the test is
    // marked failed and a rejected answer is returned so the caller's checks can still run.
    commands::Answer call(std::string_view name, json args = json::object()) {
        commands::Context ctx{app, services, ko, &rt, "main"};
        auto answer = korimel::testing::invoke(dispatcher, name, std::move(args), ctx);
        EXPECT_TRUE(answer);
        return answer ? *answer : commands::Answer::reject("unknown");
    }
    // Expects an ok answer and returns its value; on failure the command name and the dumped value
    // are printed.
    json ok(std::string_view name, json args = json::object()) {
        auto answer = call(name, std::move(args));
        EXPECT_EQ(answer.kind, commands::Answer::Kind::ok) << name << ": " << answer.value.dump();
        return answer.value;
    }
    // Same as ok, but expects an error answer, whose value is usually the structured error object.
    json error(std::string_view name, json args = json::object()) {
        auto answer = call(name, std::move(args));
        EXPECT_EQ(answer.kind, commands::Answer::Kind::error) << name << ": " << answer.value.dump();
        return answer.value;
    }
    // Loads the store freshly from the file the commands write.
    WorkspaceStore on_disk() { return load_workspace_store(ko->workspaces_path); }

    TempDir dir;
    // Declared after dir, so HOME points into the temp folder while the test runs. Members are
    // destroyed in reverse order, so HOME is restored before the folder is removed.
    korimel::testing::ScopedEnv home{"HOME", (dir / "home").c_str()};
    runtime::Runtime rt{2, 2};
    commands::Dispatcher dispatcher;
    std::shared_ptr<korimel::testing::FakeAppHandle> app = std::make_shared<korimel::testing::FakeAppHandle>();
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::shared_ptr<platform::Services> services = std::make_shared<platform::Services>();
    std::shared_ptr<SessionStore> session;
    std::shared_ptr<Korimel> ko = std::make_shared<Korimel>();
};

// The exact error object for an id that names no workspace of the signed-in account: kind
// not_found, null status and code, and empty details.
const json kNotHere = {{"kind", "not_found"},
                       {"message", "That project folder isn't on this computer."},
                       {"status", nullptr},
                       {"code", nullptr},
                       {"details", json::array()}};

}  // namespace

// After clear_session, each command answers session_expired and no picker dialog is opened.
TEST_F(WorkspaceCommands, NobodySignedIn) {
    session->clear_session();
    for (const char* name : {"workspace_list", "workspace_pick", "setup_status", "setup_pick_projects_root"}) {
        auto e = error(name);
        EXPECT_EQ(e["kind"], "session_expired") << name;
        EXPECT_EQ(e["message"], "Your session has expired. Sign in again.");
    }
    // workspace_create needs a name, so it is checked on its own with one.
    EXPECT_EQ(error("workspace_create", {{"name", "x"}})["kind"], "session_expired");
    EXPECT_TRUE(picker->calls().empty());
}

TEST_F(WorkspaceCommands, PickCreateListSelect) {
    // Cancelled: null, nothing changes.
    picker->answer(std::nullopt);
    // A cancelled pick answers null and never creates the store file.
    EXPECT_EQ(ok("workspace_pick"), nullptr);
    ASSERT_EQ(picker->calls().size(), 1u);
    EXPECT_EQ(picker->calls()[0].title, "Choose a project folder");
    EXPECT_EQ(picker->calls()[0].mode, platform::PickMode::folders);
    EXPECT_FALSE(std::filesystem::exists(ko->workspaces_path));

    std::filesystem::create_directories(dir / "shows" / "hero");
    picker->answer(dir / "shows" / "hero");
    auto hero = ok("workspace_pick");
    EXPECT_EQ(hero["path"], (dir / "shows" / "hero").string());
    EXPECT_EQ(hero["name"], "hero");
    EXPECT_EQ(hero["user_id"], "user-1");
    // last_used_at reaches the page as a floating-point number.
    EXPECT_TRUE(hero["last_used_at"].is_number_float());
    EXPECT_EQ(on_disk().active_id, hero["id"]);
    // The page receives the members in their declared order.
    std::vector<std::string> keys;
    // call is used directly so the raw JSON value, with its key order, can be read.
    const auto raw = call("workspace_select", {{"id", hero["id"]}});
    for (const auto& [key, value] : raw.value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "path", "name", "user_id", "last_used_at", "approval_policy",
                                              "scripts", "assets", "available"}));

    // Created under the stored projects root.
    ASSERT_TRUE(ko->workspaces->with_store([&](WorkspaceStore& s) -> Result<void> {
        s.projects_root = (dir / "shows" / "root").string();
        return {};
    }));
    // "Shot 010 / Comp" becomes the folder shot-010-comp under the root; a second create with the
    // same name gets "-2", because the first folder already exists.
    auto made = ok("workspace_create", {{"name", "Shot 010 / Comp"}});
    EXPECT_EQ(made["path"], (dir / "shows" / "root" / "shot-010-comp").string());
    EXPECT_EQ(ok("workspace_create", {{"name", "Shot 010 / Comp"}})["name"], "shot-010-comp-2");

    auto list = ok("workspace_list");
    // Three records (hero and the two created ones), newest first, so hero comes last.
    ASSERT_EQ(list["workspaces"].size(), 3u);
    EXPECT_EQ(list["workspaces"][2]["id"], hero["id"]);  // the oldest last
    EXPECT_NE(list["active_id"], nullptr);
    EXPECT_EQ(list["application_paths"], json::object());

    auto selected = ok("workspace_select", {{"id", hero["id"]}});
    EXPECT_EQ(selected["id"], hero["id"]);
    EXPECT_EQ(ok("workspace_list")["active_id"], hero["id"]);

    // Another account sees none of it and may not touch it.
    sign_in("user-2");
    list = ok("workspace_list");
    EXPECT_EQ(list["workspaces"], json::array());
    EXPECT_EQ(list["active_id"], nullptr);
    EXPECT_EQ(error("workspace_select", {{"id", hero["id"]}}), kNotHere);
    EXPECT_EQ(error("workspace_set_scripts", {{"id", hero["id"]}, {"scripts", false}}), kNotHere);
    EXPECT_EQ(error("workspace_remove", {{"id", hero["id"]}}), kNotHere);
}

TEST_F(WorkspaceCommands, PickRefusals) {
    std::filesystem::create_directories(dir / "shows" / "theirs");
    // This folder's binding names user-9, so user-1 is refused.
    write_file(binding_file_path(dir / "shows" / "theirs"), R"({"user_id":"user-9","workspace_id":"w9"})");
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {dir / "shows" / "theirs", "This folder is linked to another Korimel account. Choose a different folder."},
        {"/", "Choose a dedicated project folder, not a drive root or your home folder."},
        {"/usr", "Choose a dedicated project folder, not a drive root or your home folder."},
        {dir / "home", "Choose a dedicated project folder, not a drive root or your home folder."},
        {dir / "shows" / "b\xE9zier", "That folder doesn't exist or can't be opened."},
    };
    std::filesystem::create_directories(dir / "shows" / "b\xE9zier");
    // Every refusal comes back as kind executor with its own message, and no record is added.
    for (const auto& [path, message] : cases) {
        picker->answer(path);
        auto e = error("workspace_pick");
        EXPECT_EQ(e["kind"], "executor") << path;
        EXPECT_EQ(e["message"], message) << path;
    }
    EXPECT_TRUE(ko->workspaces->snapshot()->workspaces.empty());
}

TEST_F(WorkspaceCommands, PoliciesAndRemoval) {
    std::filesystem::create_directories(dir / "shows" / "a");
    picker->answer(dir / "shows" / "a");
    auto a = ok("workspace_pick");
    const json id = a["id"];

    // Each setter answers the updated record.
    auto policy = ok("workspace_set_policy", {{"id", id}, {"policy", "allow"}});
    EXPECT_EQ(policy["approval_policy"], "allow");
    auto assets = ok("workspace_set_assets", {{"id", id}, {"assets", "never"}});
    EXPECT_EQ(assets["assets"], "never");
    auto scripts = ok("workspace_set_scripts", {{"id", id}, {"scripts", false}});
    EXPECT_EQ(scripts["scripts"], false);
    // Changing scripts leaves last_used_at unchanged.
    EXPECT_EQ(scripts["last_used_at"], a["last_used_at"]);
    EXPECT_EQ(error("workspace_set_policy", {{"id", "nope"}, {"policy", "ask"}}), kNotHere);
    // A malformed argument is the command surface's error: its text as the error value.
    auto sometimes = call("workspace_set_assets", {{"id", id}, {"assets", "sometimes"}});
    EXPECT_EQ(sometimes.kind, commands::Answer::Kind::error);
    EXPECT_EQ(sometimes.value,
              "invalid args `assets` for command `workspace_set_assets`: unknown variant `sometimes`, "
              "expected `ask` or `always` or `never`");

    // The three settings were persisted to the store file.
    auto stored = on_disk().workspaces.at(0);
    EXPECT_EQ(stored.approval_policy, ApprovalPolicy::allow);
    EXPECT_EQ(stored.assets, AssetLibraries::never);
    EXPECT_FALSE(stored.scripts);

    // Remove answers null, clears active_id and leaves the folder on disk.
    EXPECT_EQ(ok("workspace_remove", {{"id", id}}), nullptr);
    EXPECT_TRUE(on_disk().workspaces.empty());
    EXPECT_FALSE(on_disk().active_id);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "shows" / "a"));
}

TEST_F(WorkspaceCommands, RemovingTheExecutorsFolderStopsItFirst) {
    namespace kt = korimel::test;
    kt::StandinFolder standin;
    kt::Recorder recorder;
    // quick_timings, and a notifier that the Recorder watches, let the test wait for the
    // supervisor's states.
    ko->executor =
        std::make_shared<ExecutorManager>(recorder.notifier(), dir / "session-approvals.json", kt::quick_timings());
    std::filesystem::create_directories(dir / "shows" / "a");
    std::filesystem::create_directories(dir / "shows" / "b");
    picker->answer(dir / "shows" / "a");
    const json a = ok("workspace_pick")["id"];
    picker->answer(dir / "shows" / "b");
    const json b = ok("workspace_pick")["id"];

    // The executor is launched for workspace b, so only b's removal should affect it.
    auto launch = standin.launch();
    launch.workspace_id = b.get<std::string>();
    launch.workspace = dir / "shows" / "b";
    kt::run_on(rt, start_executor_supervisor(ko->executor, launch, "cred-1", std::make_shared<kt::FakeSession>(),
                                             executor_stop_epoch(*ko->executor)));
    // Waits until the supervisor reports connected, so the removals below act on a running
    // executor.
    ASSERT_TRUE(recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == ExecutorState::connected; }));

    // Another folder goes without touching the executor.
    EXPECT_EQ(ok("workspace_remove", {{"id", a}}), nullptr);
    EXPECT_EQ(current_executor_snapshot(*ko->executor).state, ExecutorState::connected);

    // Removing b stops the executor: the state is stopped and the standin's last input was the
    // shutdown message.
    EXPECT_EQ(ok("workspace_remove", {{"id", b}}), nullptr);
    EXPECT_EQ(current_executor_snapshot(*ko->executor).state, ExecutorState::stopped);
    EXPECT_EQ(standin.inputs().back(), R"({"type":"shutdown"})");
    EXPECT_TRUE(on_disk().workspaces.empty());
}

TEST_F(WorkspaceCommands, FirstRunSetup) {
    ASSERT_TRUE(ko->workspaces->with_store([&](WorkspaceStore& s) -> Result<void> {
        s.projects_root = (dir / "shows").string();
        return {};
    }));
    auto status = ok("setup_status");
    // An account with no answers reads ask, both flags false and the stored root, and reading does
    // not add an account entry.
    EXPECT_EQ(status, (json{{"approval_policy", "ask"},
                            {"notice_seen", false},
                            {"projects_root", (dir / "shows").string()},
                            {"setup_seen", false}}));
    EXPECT_TRUE(ko->workspaces->snapshot()->accounts.empty());

    EXPECT_EQ(ok("setup_mark_seen", {{"what", "notice"}})["notice_seen"], true);
    EXPECT_EQ(ok("setup_mark_seen", {{"what", "setup"}})["setup_seen"], true);
    // An unknown value for what fails during argument parsing and returns the plain text message.
    auto everything = call("setup_mark_seen", {{"what", "everything"}});
    EXPECT_EQ(everything.kind, commands::Answer::Kind::error);
    EXPECT_EQ(everything.value,
              "invalid args `what` for command `setup_mark_seen`: unknown variant `everything`, expected `setup` or "
              "`notice`");
    EXPECT_EQ(ok("setup_set_approval_default", {{"policy", "allow"}})["approval_policy"], "allow");

    // New folders of this account start with its default; another account's stay "ask".
    std::filesystem::create_directories(dir / "shows" / "p");
    picker->answer(dir / "shows" / "p");
    // A new folder of this account takes its default of allow; user-2's default is still ask.
    EXPECT_EQ(ok("workspace_pick")["approval_policy"], "allow");
    sign_in("user-2");
    EXPECT_EQ(ok("setup_status")["approval_policy"], "ask");

    // The projects root: cancelled, refused, then chosen through a link.
    picker->answer(std::nullopt);
    // A cancelled root pick answers null; the dialog has its own title.
    EXPECT_EQ(ok("setup_pick_projects_root"), nullptr);
    EXPECT_EQ(picker->calls().back().title, "Choose where projects are saved");
    write_file(dir / "shows" / "file.txt", "x");
    picker->answer(dir / "shows" / "file.txt");
    // A file is refused as a projects root.
    EXPECT_EQ(error("setup_pick_projects_root")["message"], "Choose a folder, not a file.");
    std::filesystem::create_directories(dir / "shows" / "real");
    std::filesystem::create_directory_symlink(dir / "shows" / "real", dir / "shows" / "link");
    picker->answer(dir / "shows" / "link");
    // The root chosen through a symlink is stored as the link's real target.
    EXPECT_EQ(ok("setup_pick_projects_root")["projects_root"], (dir / "shows" / "real").string());
    EXPECT_EQ(on_disk().projects_root, (dir / "shows" / "real").string());
    // The dialog opens where projects go now, not on an empty list of recent places.
    picker->answer(std::nullopt);
    ok("setup_pick_projects_root");
    // The dialog opens in the current root; once that folder is removed it opens in dir/shows, its
    // parent.
    EXPECT_EQ(picker->calls().back().start_in, dir / "shows" / "real");
    std::filesystem::remove(dir / "shows" / "real");
    picker->answer(std::nullopt);
    ok("setup_pick_projects_root");
    EXPECT_EQ(picker->calls().back().start_in, dir / "shows");
}

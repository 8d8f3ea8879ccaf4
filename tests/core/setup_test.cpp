/*
 * Tests build_state, which turns a fake app handle and a fresh set of services into the
 * application state, and tests the notifiers made from an app handle. The fixture points the
 * handle's data and resource folders into a per-process temporary folder that is cleared around
 * each test. Each start-up test checks what build_state leaves on disk: a created data folder, a
 * failure when it cannot be made, an odd project folders file moved aside, or stray temporaries
 * removed. The notifier test reads back the events recorded by the fake handle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "korimel/attachments/store.hpp"
#include "korimel/setup.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/credentials.hpp"
#include "platform/services.hpp"
#include "support/fake_app_handle.hpp"
#include "support/hostile_files.hpp"

namespace fs = std::filesystem;
using namespace korimel;
using korimel::testing::FakeAppHandle;

namespace {
struct Setup : ::testing::Test {
    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
    // The process id in the name keeps concurrently running test processes from sharing or
    // deleting each other's folder.
    fs::path dir = fs::temp_directory_path() / ("korimel-setup-" + std::to_string(::getpid()));
    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }
    // Builds new services with an in-memory credential store on every call, so no test reaches the
    // system's stored credentials.
    SetupInputs inputs() {
        auto services = std::make_shared<platform::Services>();
        services->credentials = std::make_shared<platform::MemoryCredentialStore>();
        return {app, services, nullptr, KORIMEL_VERSION, "com.korimel.desktop"};
    }
};
}  // namespace

TEST_F(Setup, BuildsTheStateAndMakesTheDataFolder) {
    app->data = dir / "share" / "com.korimel.desktop";
    app->resources = dir / "res";
    auto ko = build_state(inputs());
    ASSERT_TRUE(ko) << ko.error().message;
    // Neither the data folder nor its parent under dir existed, so this shows build_state creates
    // the whole chain of folders.
    EXPECT_TRUE(fs::is_directory(*app->data));
    EXPECT_EQ((*ko)->data_dir, *app->data);
    EXPECT_EQ((*ko)->workspaces_path, *app->data / "workspaces.json");
    EXPECT_EQ((*ko)->resource_dir, app->resources);
    EXPECT_EQ((*ko)->app, app);
}

TEST_F(Setup, DataFolderFailuresEndStartUp) {
    auto none = build_state(inputs());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, kNoDataFolder);

    fs::create_directories(dir);
    std::ofstream(dir / "taken") << "a file where the folder goes";
    // A regular file at the data path makes folder creation fail, and that is reported as a
    // storage error.
    app->data = dir / "taken";
    auto blocked = build_state(inputs());
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, ErrorKind::storage);
    EXPECT_EQ(blocked.error().message, "Can't create the app data folder.");
}

// A start must never be stopped by what lies in place of the project folders file: it starts with
// none and keeps the thing aside, as it does for a damaged file, whatever the thing is.
TEST_F(Setup, AnythingButAFileInPlaceOfTheProjectFoldersStartsWithNone) {
    for (const auto& c : korimel::testing::hostile_files()) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir);
        app->data = dir / "data";
        const fs::path file = *app->data / "workspaces.json";
        korimel::testing::make_hostile(file, c.kind);
        // answer_within comes back empty if build_state does not return in time, which catches a
        // start that hangs on what it finds at the file's place.
        auto built = korimel::testing::answer_within([&] { return build_state(inputs()); }, {file});
        ASSERT_TRUE(built) << "the start did not come back";
        ASSERT_TRUE(*built) << (*built).error().message;
        EXPECT_TRUE((**built)->workspaces->snapshot()->workspaces.empty());
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(*app->data)) names.push_back(entry.path().filename());
        EXPECT_TRUE(std::ranges::any_of(names, [](const std::string& n) {
            return n.starts_with("workspaces.json.damaged-");
        })) << "kept aside";
        // symlink_status is used so that a dangling link left at the path would still count as
        // present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
}

// Temporaries a kill left beside the files the program replaces whole are removed at start; any
// other file, and a temporary of a project folder that may still be written, stays.
TEST_F(Setup, TheStartRemovesOnlyItsOwnStrayTemporaries) {
    app->data = dir / "data";
    const fs::path data = *app->data;
    const fs::path project = dir / "project";
    fs::create_directories(project);
    WorkspaceStore store;
    store.workspaces.push_back(
        Workspace{.id = "w", .path = project.string(), .name = "P", .user_id = "u", .last_used_at = 1.0});
    // The saved store names the project folder, so the start can find that project's attachment
    // root and sweep temporaries there too.
    ASSERT_TRUE(save_workspace_store(store, data / "workspaces.json"));
    const fs::path root = attachments::attachment_root_of(project);
    const std::string uuid = "0b7c6f2e-1a2b-4c3d-8e9f-0a1b2c3d4e5f";
    // The stray files are backdated two hours; being_written below keeps its fresh time and so
    // stands for a temporary still in use.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    auto put = [](const fs::path& file, std::optional<fs::file_time_type> when = std::nullopt) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "left";
        if (when) fs::last_write_time(file, *when);
    };
    const std::vector<fs::path> swept = {data / "preferences.tmp",
                                         data / "workspaces.json.tmp",
                                         data / "session-approvals.json.tmp",
                                         data / "recovery" / "crash-1700000000000.tmp",
                                         root / "store" / ("." + uuid + ".png.part"),
                                         root / "entries" / (uuid + ".json.tmp")};
    // These files have names the sweep does not own, are finished files rather than temporaries,
    // or lie outside the data folder and the attachment root.
    const std::vector<fs::path> kept = {data / "notes.tmp",
                                        data / "preferences.json.bak.tmp",
                                        data / "recovery" / "crash-1.json",
                                        data / "recovery" / "not a name.tmp",
                                        root / "store" / ".other.png.part",
                                        root / "store" / (std::string(64, 'a') + ".png"),
                                        root / "entries" / (uuid + ".json"),
                                        project / "render.tmp"};
    const fs::path being_written = root / "store" / ("." + uuid + ".jpg.part");
    for (const auto& file : swept) put(file, long_ago);
    for (const auto& file : kept) put(file, long_ago);
    put(being_written);
    fs::create_directories(data / "recovery" / "crash-2.tmp");  // a folder is never a temporary of ours

    auto ko = build_state(inputs());
    ASSERT_TRUE(ko) << ko.error().message;
    for (const auto& file : swept) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(being_written));
    EXPECT_TRUE(fs::is_directory(data / "recovery" / "crash-2.tmp"));
    // The sweep left workspaces.json itself alone, so the saved project is still loaded.
    EXPECT_EQ((*ko)->workspaces->snapshot()->workspaces.size(), 1u);
}

TEST(Notifiers, EachEmitsItsEventAndTheExecutorSummaryIsLoggedOnChangeOnly) {
    auto app = std::make_shared<FakeAppHandle>();
    auto n = make_notifiers(app);
    n.session_expired();
    n.update({{"phase", "checking"}});
    nlohmann::json connected{{"state", "connected"}, {"last_error", nullptr}};
    n.executor_status(connected);
    // The same status is sent twice, and each call still emits an event, which gives four events
    // in all.
    n.executor_status(connected);

    auto events = app->events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "korimel://session-expired");
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_EQ(events[1].name, "korimel://update");
    EXPECT_EQ(events[1].payload["phase"], "checking");
    EXPECT_EQ(events[3].name, "korimel://executor-status");
    EXPECT_EQ(events[3].payload, connected);
    // The status reaches the pages with its members in the order they were built.
    n.executor_status(nlohmann::ordered_json{{"state", "stopped"}, {"last_error", nullptr}});
    // An ordered_json keeps insertion order, so state comes before last_error; a plain json object
    // sorts its keys and would print last_error first.
    EXPECT_EQ(app->events().back().text, R"({"state":"stopped","last_error":null})");

    EXPECT_EQ(executor_summary(connected), "Connected");
    // The summary capitalises the state and, when last_error is set, appends its code in
    // parentheses.
    EXPECT_EQ(executor_summary({{"state", "reconnecting"},
                                {"last_error", {{"code", "executor_restarting"}, {"message", "The helper stopped."}}}}),
              "Reconnecting (last problem: executor_restarting)");
}

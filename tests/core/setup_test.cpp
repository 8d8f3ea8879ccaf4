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
    fs::path dir = fs::temp_directory_path() / ("korimel-setup-" + std::to_string(::getpid()));
    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }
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
        auto built = korimel::testing::answer_within([&] { return build_state(inputs()); }, {file});
        ASSERT_TRUE(built) << "the start did not come back";
        ASSERT_TRUE(*built) << (*built).error().message;
        EXPECT_TRUE((**built)->workspaces->snapshot()->workspaces.empty());
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(*app->data)) names.push_back(entry.path().filename());
        EXPECT_TRUE(std::ranges::any_of(names, [](const std::string& n) {
            return n.starts_with("workspaces.json.damaged-");
        })) << "kept aside";
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
}

TEST(Notifiers, EachEmitsItsEventAndTheExecutorSummaryIsLoggedOnChangeOnly) {
    auto app = std::make_shared<FakeAppHandle>();
    auto n = make_notifiers(app);
    n.session_expired();
    n.update({{"phase", "checking"}});
    nlohmann::json connected{{"state", "connected"}, {"last_error", nullptr}};
    n.executor_status(connected);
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
    EXPECT_EQ(app->events().back().text, R"({"state":"stopped","last_error":null})");

    EXPECT_EQ(executor_summary(connected), "Connected");
    EXPECT_EQ(executor_summary({{"state", "reconnecting"},
                                {"last_error", {{"code", "executor_restarting"}, {"message", "The helper stopped."}}}}),
              "Reconnecting (last problem: executor_restarting)");
}

/*
 * Tests the first-run setup functions against a WorkspaceState and a store file in a temporary
 * folder. build_setup_status reads an account's flags, projects root and default approval policy
 * without writing anything. mark_setup_seen, set_approval_default and set_projects_root change one
 * account's entry, save the store to the file and answer the new status. The enum argument parsers
 * accept either a bare string or a one-key object whose value is null.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixture.hpp"
#include "korimel/workspaces/first_run.hpp"

using namespace korimel;
using korimel::testing::TempDir;

namespace {
struct SetupFixture {
    TempDir dir;
    std::filesystem::path file = dir / "workspaces.json";
    // Documents sits in the temp folder and home is the temp folder itself, so the default root
    // can be predicted.
    platform::UserFolders folders{.documents = dir / "Documents", .home = dir.path()};
    WorkspaceState state;
};
}  // namespace

TEST(FirstRun, AnAccountThatNeverAnsweredReadsTheDefaults) {
    SetupFixture f;
    auto snapshot = *f.state.snapshot();
    auto status = build_setup_status(snapshot, "u", f.folders);
    ASSERT_TRUE(status);
    // The default projects root is Korimel under Documents, and the status is dumped in this key
    // order.
    EXPECT_EQ(setup_status_json(*status).dump(),
              fmt::format(R"({{"setup_seen":false,"notice_seen":false,"projects_root":"{}","approval_policy":"ask"}})",
                          (f.dir / "Documents" / "Korimel").string()));
    // Reading the status adds no account entry.
    EXPECT_TRUE(f.state.snapshot()->accounts.empty());
}

TEST(FirstRun, FlagsArePerAccountAndOnlyGoUp) {
    SetupFixture f;
    auto status = mark_setup_seen(f.state, f.file, "u", SetupSeen::notice, f.folders);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->notice_seen);
    EXPECT_FALSE(status->setup_seen);
    // Marking the same flag again keeps it true, and marking setup leaves notice set.
    status = mark_setup_seen(f.state, f.file, "u", SetupSeen::notice, f.folders);
    EXPECT_TRUE(status->notice_seen);
    status = mark_setup_seen(f.state, f.file, "u", SetupSeen::setup, f.folders);
    EXPECT_TRUE(status->setup_seen && status->notice_seen);

    status = set_approval_default(f.state, f.file, "u", ApprovalPolicy::allow, f.folders);
    EXPECT_EQ(status->approval_policy, ApprovalPolicy::allow);
    // Account v is unaffected, and the file holds an entry only for u.
    auto other = build_setup_status(*f.state.snapshot(), "v", f.folders);
    EXPECT_EQ(other->approval_policy, ApprovalPolicy::ask);
    EXPECT_FALSE(other->setup_seen);

    auto on_disk = load_workspace_store(f.file);
    EXPECT_EQ(on_disk.accounts.at("u"), (AccountSetup{true, true, ApprovalPolicy::allow}));
    EXPECT_EQ(on_disk.accounts.count("v"), 0u);
}

TEST(FirstRun, EnumerationArgumentsInBothForms) {
    EXPECT_EQ(setup_seen_from_json("setup"), SetupSeen::setup);
    // The object form's one key must have a null value; wrong case or a non-null value is refused.
    EXPECT_EQ(setup_seen_from_json(nlohmann::json::parse(R"({"notice":null})")), SetupSeen::notice);
    EXPECT_FALSE(setup_seen_from_json("Setup"));
    EXPECT_FALSE(setup_seen_from_json(nlohmann::json::parse(R"({"notice":1})")));
    EXPECT_EQ(approval_policy_from_json(nlohmann::json::parse(R"({"allow":null})")), ApprovalPolicy::allow);
    EXPECT_EQ(asset_libraries_from_json("always"), AssetLibraries::always);
    EXPECT_FALSE(asset_libraries_from_json("sometimes"));
}

TEST(FirstRun, ProjectsRootIsTheLinksCanonicalTarget) {
    SetupFixture f;
    std::filesystem::create_directories(f.dir / "shows" / "projects");
    std::filesystem::create_directory_symlink(f.dir / "shows" / "projects", f.dir / "link");
    auto status = set_projects_root(f.state, f.file, "u", (f.dir / "link").string(), f.folders);
    ASSERT_TRUE(status);
    // Both the answer and the file hold the symlink's real target.
    EXPECT_EQ(status->projects_root, (f.dir / "shows" / "projects").string());
    EXPECT_EQ(load_workspace_store(f.file).projects_root, (f.dir / "shows" / "projects").string());

    // A refused folder changes nothing; a root that disappeared is still answered.
    auto refused = set_projects_root(f.state, f.file, "u", "/", f.folders);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::executor);
    std::filesystem::remove(f.dir / "shows" / "projects");
    // Once the root is removed, the status still reports the stored path.
    auto status_now = build_setup_status(*f.state.snapshot(), "u", f.folders);
    EXPECT_EQ(status_now->projects_root, (f.dir / "shows" / "projects").string());
}

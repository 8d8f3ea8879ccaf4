/*
 * Tests the workspace commands that act on a shared WorkspaceState and save it to a settings file:
 * list, create, pick, select, remove and update. Each command works only on the caller's own
 * records, matched by user id. A record of another account under the same id answers not_found.
 * Fixture gives each test a fresh state, a settings file and a projects root whose folders do not
 * exist yet. store() reads memory and on_disk() reads the file, which tells what was saved apart
 * from what only changed in memory.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "korimel/workspaces/binding.hpp"
#include "korimel/workspaces/workspace_ops.hpp"

using namespace korimel;
using korimel::testing::read_file;
using korimel::testing::TempDir;

namespace {

// The error every command answers when the id has no record belonging to the caller's account.
const KorimelError kNotHereError =
    new_korimel_error(ErrorKind::not_found, "That project folder isn't on this computer.");

struct Fixture {
    TempDir dir;
    // file and root are built from dir, so dir must stay declared first, since members initialise
    // in declaration order. The data and Documents folders do not exist until a command makes
    // them.
    std::filesystem::path file = dir / "data" / "workspaces.json";
    std::filesystem::path root = dir / "Documents" / "Korimel";
    WorkspaceState state;

    // store() dereferences the snapshot without checking it, so it is used only while the state is
    // available.
    WorkspaceStore store() { return *state.snapshot(); }
    WorkspaceStore on_disk() { return load_workspace_store(file); }
};

// Builds a record with only id, account, time and path set; the default path need not exist.
Workspace record(std::string id, std::string user, double used, std::string path = "/nowhere") {
    return Workspace{
        .id = std::move(id), .path = std::move(path), .name = "n", .user_id = std::move(user), .last_used_at = used};
}

}  // namespace

TEST(WorkspaceList, TheAccountsFoldersNewestFirst) {
    WorkspaceStore store;
    // a and d share time 10, so their relative order shows that equal times keep store order.
    store.workspaces = {record("a", "u", 10), record("b", "v", 99), record("c", "u", 30), record("d", "u", 10)};
    store.application_paths = {{"maya", "/m"}};
    store.active_id = "b";  // another account's

    auto list = list_workspaces(store, "u");
    std::vector<std::string> ids;
    for (const auto& w : list.workspaces) ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "d"}));  // equal times keep store order
    // The stored active id belongs to v, so u's list has none.
    EXPECT_FALSE(list.active_id);
    EXPECT_EQ(list.application_paths, store.application_paths);

    store.active_id = "d";
    EXPECT_EQ(list_workspaces(store, "u").active_id, "d");

    auto nobody = list_workspaces(store, "w");
    EXPECT_TRUE(nobody.workspaces.empty());
    EXPECT_FALSE(nobody.active_id);
    // An account with no records still gets the application paths, and its JSON must dump to
    // exactly this text, null included.
    EXPECT_EQ(workspace_list_json(nobody).dump(),
              R"({"workspaces":[],"active_id":null,"application_paths":{"maya":"/m"}})");
}

TEST(WorkspaceList, AvailabilityIsLookedAtWhenListed) {
    TempDir dir;
    const auto here = dir / "here";
    std::filesystem::create_directories(here);
    WorkspaceStore store;
    store.workspaces = {record("kept", "u", 2, here.string()), record("moved", "u", 1, (dir / "gone").string())};
    store.workspaces[0].available = false;  // as read before the folder came back
    store.workspaces[1].available = true;   // as read before the folder was moved away

    // Both flags are recomputed when listing, so each flips to match the disk.
    auto list = list_workspaces(store, "u");
    ASSERT_EQ(list.workspaces.size(), 2u);
    EXPECT_TRUE(list.workspaces[0].available);
    EXPECT_FALSE(list.workspaces[1].available);
}

TEST(WorkspaceCreate, FoldersNamedAfterTheNameWithNumberedCollisions) {
    Fixture f;
    std::vector<std::string> names;
    // The first two names slug alike and the third slugs to the same text, while empty and ?! both
    // slug to untitled-session. Collisions take -2, -3 and so on. Each folder sits directly in
    // root and becomes the active one.
    for (const char* name : {"Shot 010 / Comp", "Shot 010 / Comp", "shot 010 comp", "", "?!"}) {
        auto created = create_workspace(f.state, f.file, f.root, name, "u");
        ASSERT_TRUE(created) << created.error().message;
        EXPECT_TRUE(std::filesystem::is_directory(created->path));
        EXPECT_EQ(std::filesystem::path(created->path).parent_path(), f.root);
        EXPECT_EQ(f.store().active_id, created->id);
        names.push_back(created->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"shot-010-comp", "shot-010-comp-2", "shot-010-comp-3",
                                               "untitled-session", "untitled-session-2"}));
    // All five records reach the file, not only memory.
    EXPECT_EQ(f.on_disk().workspaces.size(), 5u);
}

TEST(WorkspaceCreate, GivesUpAfterCandidate999) {
    Fixture f;
    std::filesystem::create_directories(f.root / "take");
    // take and take-2 through take-999 all exist, so every candidate is taken.
    for (int n = 2; n <= 999; ++n) std::filesystem::create_directory(f.root / ("take-" + std::to_string(n)));
    auto entries = [&] { return std::distance(std::filesystem::directory_iterator(f.root), {}); };
    auto before = entries();
    auto created = create_workspace(f.state, f.file, f.root, "Take", "u");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), new_korimel_error(ErrorKind::storage, "Can't create a project folder."));
    // A failed create leaves no new folder and no record.
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(f.store().workspaces.empty());

    // Candidate 999 itself is still tried.
    std::filesystem::remove(f.root / "take-999");
    created = create_workspace(f.state, f.file, f.root, "Take", "u");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "take-999");
}

TEST(WorkspaceCreate, ProjectsRootThatCannotBeMade) {
    Fixture f;
    // A file named Documents blocks making Documents/Korimel.
    korimel::testing::write_file(f.dir / "Documents", "a file");
    auto created = create_workspace(f.state, f.file, f.root, "x", "u");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), new_korimel_error(ErrorKind::storage, "Can't create the Korimel projects folder."));
}

TEST(WorkspacePick, BindsSavesAndRefreshes) {
    Fixture f;
    auto folder = f.dir / "shows" / "hero";
    std::filesystem::create_directories(folder);
    // A pick saves the record and makes it the active one in the file.
    auto first = pick_workspace(f.state, f.file, folder.string(), "u");
    ASSERT_TRUE(first);
    EXPECT_EQ(f.on_disk().workspaces.at(0).id, first->id);
    EXPECT_EQ(f.on_disk().active_id, first->id);

    // Picking the same folder again reuses its record and id and refreshes its time, without
    // adding a second record.
    auto again = pick_workspace(f.state, f.file, folder.string(), "u");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    EXPECT_GE(again->last_used_at, first->last_used_at);
    EXPECT_EQ(f.store().workspaces.size(), 1u);
}

TEST(WorkspacePick, AFailedSaveKeepsTheChangeInMemory) {
    Fixture f;
    auto folder = f.dir / "shows" / "hero";
    std::filesystem::create_directories(folder);
    // A file where the data folder should be makes the save fail.
    korimel::testing::write_file(f.dir / "data", "not a folder");
    auto picked = pick_workspace(f.state, f.file, folder.string(), "u");
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.error(), new_korimel_error(ErrorKind::storage, "Can't create the settings folder."));
    // The error is returned, yet the new record stays in memory.
    EXPECT_EQ(f.store().workspaces.size(), 1u);
}

TEST(WorkspaceSelect, OwnRecordsOnlyAndGoneFoldersToo) {
    Fixture f;
    auto folder = f.dir / "shows" / "gone";
    std::filesystem::create_directories(folder);
    auto picked = *pick_workspace(f.state, f.file, folder.string(), "u");
    // The folder is removed after the pick, so selecting must still work on a folder that is gone.
    std::filesystem::remove(folder);

    // Another account, or an id that no record has, answers not_found.
    EXPECT_EQ(select_workspace(f.state, f.file, picked.id, "v").error(), kNotHereError);
    EXPECT_EQ(select_workspace(f.state, f.file, "unknown", "u").error(), kNotHereError);

    auto selected = select_workspace(f.state, f.file, picked.id, "u");
    ASSERT_TRUE(selected);
    EXPECT_FALSE(selected->available);
    // The recomputed unavailability is saved to the file as well.
    EXPECT_FALSE(f.on_disk().workspaces.at(0).available);
}

TEST(WorkspaceRemove, OnlyTheCallersRecordsAndNothingOnDisk) {
    Fixture f;
    auto folder = f.dir / "shows" / "shared";
    std::filesystem::create_directories(folder);
    // The state is filled directly through with_store, without the commands.
    ASSERT_TRUE(f.state.with_store([&](WorkspaceStore& store) -> Result<void> {
        // Records left by an earlier copy of a bound folder: one id, two accounts.
        store.workspaces = {record("same", "v", 1, folder.string()), record("same", "u", 2, folder.string()),
                            record("other", "u", 3, folder.string())};
        store.active_id = "same";
        return {};
    }));
    EXPECT_EQ(remove_workspace(f.state, f.file, "same", "w").error(), kNotHereError);
    // Removing u's same record keeps v's record under that id, and keeps the folder on disk. It
    // also clears the active id, because that id was same.
    ASSERT_TRUE(remove_workspace(f.state, f.file, "same", "u"));
    auto store = f.on_disk();
    ASSERT_EQ(store.workspaces.size(), 2u);
    EXPECT_EQ(store.workspaces[0].user_id, "v");  // the other account keeps its record
    EXPECT_EQ(store.workspaces[1].id, "other");
    EXPECT_FALSE(store.active_id);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // Removing a folder that is not the active one leaves the active id alone.
    ASSERT_TRUE(f.state.with_store([](WorkspaceStore& s) -> Result<void> {
        s.active_id = "same";
        return {};
    }));
    ASSERT_TRUE(remove_workspace(f.state, f.file, "other", "u"));
    EXPECT_EQ(f.on_disk().active_id, "same");
}

TEST(WorkspaceUpdate, ChangesOneFieldOfTheCallersRecord) {
    Fixture f;
    ASSERT_TRUE(f.state.with_store([&](WorkspaceStore& store) -> Result<void> {
        store.workspaces = {record("w", "u", 42)};
        store.active_id = "x";
        return {};
    }));
    auto set_scripts_off = [](Workspace& w) { w.scripts = false; };
    // The callback runs only on the caller's record, so another account gets not_found.
    EXPECT_EQ(update_workspace(f.state, f.file, "w", "v", set_scripts_off).error(), kNotHereError);
    auto updated = update_workspace(f.state, f.file, "w", "u", set_scripts_off);
    ASSERT_TRUE(updated);
    EXPECT_FALSE(updated->scripts);
    // Only the changed field moves: the time stays 42 and the active id stays x.
    EXPECT_EQ(updated->last_used_at, 42.0);
    auto json = workspace_json(*updated);
    EXPECT_EQ(json["scripts"], false);
    EXPECT_EQ(f.on_disk().active_id, "x");
    EXPECT_FALSE(f.on_disk().workspaces.at(0).scripts);
}

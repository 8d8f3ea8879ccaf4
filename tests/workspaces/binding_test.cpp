/*
 * Tests how a folder's binding file is read and how bind_workspace_folder turns a folder path and
 * an account into a workspace record in a WorkspaceStore. FileForms writes texts of many shapes as
 * the binding file and checks which ones read_binding accepts and which it reports as damaged.
 * Invalid UTF-8 and a missing file instead give a successful empty answer. The later tests run
 * bind_workspace_folder against a fresh store: a first bind creates a record from the account's
 * defaults and makes it active, a rebind of a known path reuses that record, and a binding file's
 * ids decide whether its id is kept, refused or replaced by a new one.
 */
#include <gtest/gtest.h>

#include <regex>

#include "fixture.hpp"
#include "korimel/workspaces/binding.hpp"

using namespace korimel;
using korimel::testing::read_file;
using korimel::testing::TempDir;
using korimel::testing::write_file;

namespace {

// Puts text at the path binding_file_path gives for folder, creating parent folders through
// write_file, so a test can plant both valid and damaged bindings.
void write_binding(const std::filesystem::path& folder, std::string_view text) {
    write_file(binding_file_path(folder), text);
}

}  // namespace

// Every case overwrites the same binding file, so no case depends on another; read_binding answers
// a result that holds an optional binding, and the checks look at both layers.
TEST(Binding, FileForms) {
    TempDir dir;
    struct Case {
        std::string text;
        std::optional<std::string> workspace_id;  // nothing: damaged
    };
    // Accepted forms are an object with string user_id and workspace_id in any order, with unknown
    // members allowed even when repeated, and a two-element array. Rejected forms include a
    // repeated known key, wrong element counts, a non-string id, text after the value, an empty
    // id, a bare string, very deep nesting and an oversized file.
    const std::vector<Case> cases = {
        {R"({"user_id":"u","workspace_id":"w"})", "w"},
        {R"(  {"workspace_id":"w","extra":[1],"extra":2,"user_id":"u"}  )", "w"},
        {R"(["u","w"])", "w"},
        {"{", std::nullopt},
        {R"({"user_id":"u"})", std::nullopt},
        {R"({"user_id":"u","workspace_id":"w","user_id":"u"})", std::nullopt},
        {R"(["u","w","x"])", std::nullopt},
        {R"(["u"])", std::nullopt},
        {R"({"user_id":"u","workspace_id":5})", std::nullopt},
        {R"({"user_id":"u","workspace_id":"w"} trailing)", std::nullopt},
        {R"({"user_id":"u","workspace_id":""})", std::nullopt},  // an empty id names nothing
        {R"("u")", std::nullopt},
        // Nested past any sane depth, in a member the reader would otherwise skip.
        {R"({"user_id":"u","workspace_id":"w","extra":)" + std::string(30000, '[') + std::string(30000, ']') + "}",
         std::nullopt},
        // Past the size a binding can have, whatever it holds.
        {R"({"user_id":"u","workspace_id":"w"})" + std::string(64 * 1024, ' '), std::nullopt},
    };
    for (const auto& c : cases) {
        write_binding(dir.path(), c.text);
        auto binding = read_binding(dir.path());
        if (c.workspace_id) {
            // binding && *binding means the read succeeded and found a binding; the 80-character
            // prefix keeps failure output short for the 30000-bracket and 64 KiB cases.
            ASSERT_TRUE(binding && *binding) << c.text.substr(0, 80);
            EXPECT_EQ((*binding)->user_id, "u");
            EXPECT_EQ((*binding)->workspace_id, *c.workspace_id);
        } else {
            // Every rejected form gives one and the same error value, the executor-kind
            // damaged-file error, rather than a message per form.
            ASSERT_FALSE(binding) << c.text.substr(0, 80);
            EXPECT_EQ(binding.error(),
                      new_korimel_error(ErrorKind::executor, "The folder's Korimel binding file is damaged."));
        }
    }
    // Not UTF-8, or not there at all: no binding.
    write_binding(dir.path(), "{\"user_id\":\"\xFF\",\"workspace_id\":\"w\"}");
    // Unlike the damaged forms above, this read succeeds with an empty optional, so the folder
    // counts as unbound.
    auto none = read_binding(dir.path());
    EXPECT_TRUE(none && !*none);
    // With the file removed, the answer is again a success holding no binding.
    std::filesystem::remove(binding_file_path(dir.path()));
    none = read_binding(dir.path());
    EXPECT_TRUE(none && !*none);
}

TEST(Binding, NewIdsAreVersion4Uuids) {
    // The text must be a lowercase 8-4-4-4-12 hex UUID whose third group starts with 4 and whose
    // fourth group starts with 8, 9, a or b.
    std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    auto a = new_workspace_id();
    EXPECT_TRUE(std::regex_match(a, uuid)) << a;
    // Two calls in a row give different ids; this shows only that the id is not fixed.
    EXPECT_NE(a, new_workspace_id());
}

TEST(BindWorkspaceFolder, NewFolderThenRefreshForTheSameAccount) {
    TempDir dir;
    auto folder = dir / "shows" / "shot";
    std::filesystem::create_directories(folder);
    WorkspaceStore store;
    // Account u's default policy is allow, so a new record that carries allow shows that it took
    // the account default.
    store.accounts["u"].approval_policy = ApprovalPolicy::allow;

    // The path passed in contains a "." segment, yet the stored path equals the plain folder path,
    // so the path is normalised before it is stored.
    auto first = bind_workspace_folder(store, (dir / "shows" / "." / "shot").string(), "u");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->path, folder.string());
    EXPECT_EQ(first->name, "shot");
    EXPECT_EQ(first->user_id, "u");
    EXPECT_EQ(first->approval_policy, ApprovalPolicy::allow);  // the account's default
    // A new record starts with scripts on, assets set to ask, and available.
    EXPECT_TRUE(first->scripts);
    EXPECT_EQ(first->assets, AssetLibraries::ask);
    EXPECT_TRUE(first->available);
    EXPECT_EQ(store.active_id, first->id);
    ASSERT_EQ(store.workspaces.size(), 1u);

    // The same folder again: the same record, used now; no binding file is consulted.
    store.workspaces[0].last_used_at = 1.0;
    // The timestamp is backdated and the active id cleared, so the rebind below can show that it
    // refreshes both.
    store.active_id.reset();
    // A damaged binding is written first; the rebind still succeeds, which shows that a path
    // already recorded for this account is matched from the store without reading the file.
    write_binding(folder, "{");
    auto again = bind_workspace_folder(store, folder.string(), "u");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    EXPECT_GT(again->last_used_at, 1.0);
    EXPECT_EQ(store.active_id, first->id);
    EXPECT_EQ(store.workspaces.size(), 1u);

    // Another account binding the same folder reads the binding file, which is damaged now.
    auto other = bind_workspace_folder(store, folder.string(), "v");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, "The folder's Korimel binding file is damaged.");
}

TEST(BindWorkspaceFolder, BindingFileDecidesTheIdAndTheAccount) {
    TempDir dir;
    auto folder = dir / "shows" / "bound";
    std::filesystem::create_directories(folder);
    write_binding(folder, R"({"user_id":"u","workspace_id":"bound-id"})");
    // Kept so the test can show that binding never rewrites the file.
    const std::string binding_text = read_file(binding_file_path(folder));

    WorkspaceStore store;
    // The file names user u, so account v is refused. The store still equals a default-constructed
    // one, so nothing was added before the check.
    auto refused = bind_workspace_folder(store, folder.string(), "v");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              new_korimel_error(ErrorKind::executor,
                                "This folder is linked to another Korimel account. Choose a different folder."));
    EXPECT_EQ(store, WorkspaceStore{});

    // For the owning account, the record takes its id from the file's workspace_id.
    auto bound = bind_workspace_folder(store, folder.string(), "u");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->id, "bound-id");
    EXPECT_EQ(read_file(binding_file_path(folder)), binding_text);  // only ever read
}

TEST(BindWorkspaceFolder, ACopiedFolderGetsAFreshId) {
    TempDir dir;
    auto original = dir / "shows" / "original";
    auto copy = dir / "shows" / "copy";
    // Both folders carry the same binding file, as a copied folder would.
    for (const auto& folder : {original, copy}) {
        std::filesystem::create_directories(folder);
        write_binding(folder, R"({"user_id":"u","workspace_id":"bound-id"})");
    }
    WorkspaceStore store;
    ASSERT_EQ(bind_workspace_folder(store, original.string(), "u")->id, "bound-id");
    // bound-id already belongs to the record of original, whose folder still exists. So the copy
    // gets a new 36-character UUID and a second record, and its own binding file is left as it
    // was.
    auto copied = bind_workspace_folder(store, copy.string(), "u");
    ASSERT_TRUE(copied);
    EXPECT_NE(copied->id, "bound-id");
    EXPECT_EQ(copied->id.size(), 36u);
    EXPECT_EQ(store.workspaces.size(), 2u);
    EXPECT_EQ(store.active_id, copied->id);
    // Its binding file stays as it was.
    EXPECT_EQ(read_file(binding_file_path(copy)), R"({"user_id":"u","workspace_id":"bound-id"})");
}

TEST(BindWorkspaceFolder, AMovedFolderKeepsItsRecord) {
    TempDir dir;
    auto before = dir / "shows" / "before";
    auto after = dir / "shows" / "after";
    std::filesystem::create_directories(before);
    write_binding(before, R"({"user_id":"u","workspace_id":"bound-id"})");
    WorkspaceStore store;
    ASSERT_TRUE(bind_workspace_folder(store, before.string(), "u"));
    // A custom policy and an old timestamp let the checks tell whether the old record was moved or
    // a new one was made.
    store.workspaces[0].approval_policy = ApprovalPolicy::allow;
    store.workspaces[0].last_used_at = 1.0;
    store.active_id.reset();
    // After the rename no record has the new path, but the binding file moves with the folder.
    std::filesystem::rename(before, after);

    // The binding's id matches a record of the same account whose folder is gone. That record is
    // updated in place with the new path and name, keeps its policy, gets a newer last_used_at and
    // becomes active; no second record is added.
    auto moved = bind_workspace_folder(store, after.string(), "u");
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->id, "bound-id");  // what its own binding file says
    EXPECT_EQ(moved->path, after.string());
    EXPECT_EQ(moved->name, "after");
    EXPECT_EQ(moved->approval_policy, ApprovalPolicy::allow);
    EXPECT_TRUE(moved->available);
    EXPECT_GT(moved->last_used_at, 1.0);
    EXPECT_EQ(store.active_id, "bound-id");
    ASSERT_EQ(store.workspaces.size(), 1u);
    EXPECT_EQ(store.workspaces[0], *moved);

    // Another account's record under that id, its folder gone too: the id is not taken over.
    store.workspaces[0].user_id = "v";
    std::filesystem::rename(after, before);
    auto fresh = bind_workspace_folder(store, before.string(), "u");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id, "bound-id");
    EXPECT_EQ(store.workspaces.size(), 2u);
    EXPECT_EQ(store.workspaces[0].path, after.string());
}

TEST(BindWorkspaceFolder, RefusedFolders) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home");
    // HOME points at a temporary folder, so the home-folder refusal can be tested without the real
    // home.
    korimel::testing::ScopedEnv home("HOME", (dir / "home").c_str());
    WorkspaceStore store;
    // The root, /usr and the home folder are all refused with the same message, and the store
    // stays empty.
    for (std::string folder : {std::string("/"), std::string("/usr"), (dir / "home").string()}) {
        auto result = bind_workspace_folder(store, folder, "u");
        ASSERT_FALSE(result) << folder;
        EXPECT_EQ(result.error(),
                  new_korimel_error(ErrorKind::executor,
                                    "Choose a dedicated project folder, not a drive root or your home folder."));
    }
    EXPECT_EQ(store, WorkspaceStore{});
}

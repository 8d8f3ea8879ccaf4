/*
 * Exercises the workspace store's file format and the operations built on it. Encoding must match
 * a fixed golden text. Decoding accepts both object and array forms and refuses malformed input.
 * Save writes workspaces.json.tmp and renames it over the target. Load turns a missing file into
 * the empty store, moves a damaged file aside under a workspaces.json.damaged- name, and
 * recomputes each record's availability from the disk. The shared WorkspaceState holder answers an
 * unavailable error for good once a callback throws part-way.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "fixture.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"

using namespace korimel;
using korimel::testing::read_file;
using korimel::testing::TempDir;
using korimel::testing::write_file;

namespace {

// Holds one record of each policy and assets value, a fractional time, quotes, a backslash and a
// tab in text, non-ASCII names, and map entries added out of order. Matching the golden text
// therefore checks escaping, number format and key order together.
WorkspaceStore golden_store() {
    WorkspaceStore store;
    store.workspaces.push_back(Workspace{"6f1c2a4e-8b3d-4f5a-9c7e-1d2b3a4c5e6f",
                                         "/home/artist/Documents/Korimel/café-ünïcode", "café-ünïcode", "user-1",
                                         1700000000000.0, ApprovalPolicy::ask, true, AssetLibraries::ask, false});
    store.workspaces.push_back(Workspace{"0a9b8c7d-6e5f-4a3b-8c1d-0e9f8a7b6c5d", "/srv/shows/say \"hi\" \\ tab\there",
                                         "say \"hi\" \\ tab\there", "user-2", 1700000000123.5, ApprovalPolicy::allow,
                                         false, AssetLibraries::never, true});
    store.active_id = "0a9b8c7d-6e5f-4a3b-8c1d-0e9f8a7b6c5d";
    store.application_paths = {{"maya", "/opt/autodesk/maya/bin/maya"}, {"blender", "/usr/bin/blender"}};
    store.applications_off = {"nuke", "houdini"};
    store.projects_root = "/srv/shows";
    store.accounts["user-2"] = AccountSetup{false, true, ApprovalPolicy::ask};
    store.accounts["user-1"] = AccountSetup{true, false, ApprovalPolicy::allow};
    return store;
}

// The exact text a save writes for the empty store: two-space indent, null for the two unset
// optionals, empty collections for the rest, and no newline after the closing brace.
constexpr const char* kEmptyStoreText = R"({
  "workspaces": [],
  "active_id": null,
  "application_paths": {},
  "applications_off": [],
  "projects_root": null,
  "accounts": {}
})";

// A minimal valid record, for reader cases that vary one thing.
constexpr const char* kRecord =
    R"({"id":"w1","path":"/nowhere/at/all","name":"all","user_id":"u","last_used_at":5,"approval_policy":"ask"})";

// Wraps records in the workspaces array and then appends rest. The default rest supplies the
// required application_paths, so with_workspaces("") gives
// {"workspaces":[],"application_paths":{}}.
std::string with_workspaces(const std::string& records, const std::string& rest = R"("application_paths":{})") {
    return R"({"workspaces":[)" + records + "]," + rest + "}";
}

}  // namespace

TEST(WorkspaceStoreFile, WritesTheGoldenFileByteForByte) {
    TempDir dir;
    auto file = dir / "workspaces.json";
    ASSERT_TRUE(save_workspace_store(golden_store(), file));
    EXPECT_EQ(read_file(file), read_file(korimel::testing::test_data("workspaces.json")));
    // Save goes through workspaces.json.tmp, which must be gone once it succeeds.
    EXPECT_FALSE(std::filesystem::exists(dir / "workspaces.json.tmp"));

    // Read back, the golden text gives the same store and the same text.
    auto decoded = decode_workspace_store(read_file(file));
    ASSERT_TRUE(decoded) << decoded.error();
    // Decoding the saved text must give back an equal store, so nothing in the golden store is
    // lost in a round trip.
    EXPECT_EQ(*decoded, golden_store());
}

TEST(WorkspaceStoreFile, FirstSaveOfTheEmptyStoreWritesAllSixKeys) {
    TempDir dir;
    auto file = dir / "settings" / "nested" / "workspaces.json";  // missing parents are made
    // Loading a file that does not exist gives the empty store, and the save after it must create
    // both missing parent folders.
    WorkspaceStore store = load_workspace_store(file);
    EXPECT_EQ(store, WorkspaceStore{});
    ASSERT_TRUE(save_workspace_store(store, file));
    EXPECT_EQ(read_file(file), kEmptyStoreText);
}

TEST(WorkspaceStoreFile, TimesAreWrittenWithAFraction) {
    WorkspaceStore store;
    store.workspaces.push_back(Workspace{.id = "a", .path = "/p", .name = "p", .user_id = "u", .last_used_at = 5});
    store.workspaces.push_back(
        Workspace{.id = "b", .path = "/p", .name = "p", .user_id = "u", .last_used_at = 1765690000001.0});
    store.workspaces.push_back(Workspace{.id = "c", .path = "/p", .name = "p", .user_id = "u", .last_used_at = 0.25});
    // Times are always written with a fraction. 5 becomes 5.0, a thirteen-digit whole number keeps
    // every digit with .0 added rather than an exponent, and 0.25 stays as it is.
    auto text = encode_workspace_store(store);
    EXPECT_NE(text.find(R"("last_used_at": 5.0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("last_used_at": 1765690000001.0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("last_used_at": 0.25,)"), std::string::npos) << text;
}

TEST(WorkspaceStoreFile, ATimeThatIsNotFiniteIsNeverWrittenAsNull) {
    TempDir dir;
    auto file = dir / "workspaces.json";
    WorkspaceStore store;
    for (double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        store.workspaces.push_back(Workspace{.id = "w", .path = "/p", .name = "p", .user_id = "u", .last_used_at = t});
    // Whatever NaN and the infinities are saved as, it is not null, and all three records load
    // back with 0.0.
    ASSERT_TRUE(save_workspace_store(store, file));
    EXPECT_EQ(read_file(file).find(R"("last_used_at": null)"), std::string::npos);
    auto loaded = load_workspace_store(file);
    ASSERT_EQ(loaded.workspaces.size(), 3u);
    for (const auto& w : loaded.workspaces) EXPECT_EQ(w.last_used_at, 0.0);
}

TEST(WorkspaceStoreReader, AcceptedForms) {
    // Array form with the three required values.
    auto store = decode_workspace_store(R"([[], null, {}])");
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(*store, WorkspaceStore{});

    // Array form with all six values, records and accounts in their array forms too.
    store = decode_workspace_store(
        R"([[["w1","/a/b","b","u",7,"allow"]], "w1", {"maya":"/m"}, ["x"], "/r", {"u":[true]}])");
    ASSERT_TRUE(store) << store.error();
    ASSERT_EQ(store->workspaces.size(), 1u);
    EXPECT_EQ(store->workspaces[0].approval_policy, ApprovalPolicy::allow);
    EXPECT_TRUE(store->workspaces[0].scripts);
    EXPECT_EQ(store->workspaces[0].assets, AssetLibraries::ask);
    EXPECT_EQ(store->active_id, "w1");
    EXPECT_EQ(store->projects_root, "/r");
    EXPECT_EQ(store->accounts.at("u"), (AccountSetup{true, false, ApprovalPolicy::ask}));

    // Object form: defaults of a record, integer time, enumeration object form, unknown keys.
    store = decode_workspace_store(
        R"({"extra":1,"extra":[2],"application_paths":{},"workspaces":[{"id":"w","path":"/p","name":"p",
            "user_id":"u","last_used_at":1700000000000,"approval_policy":{"allow":null},"assets":{"never":null},
            "whatever":{"a":1,"a":2}}],"accounts":{"u":{"approval_policy":"allow","more":true}}})");
    ASSERT_TRUE(store) << store.error();
    // Unknown keys are skipped even when repeated or holding repeated keys of their own. An
    // enumeration may be an object with one null-valued key. A record without available reads as
    // unavailable, and a missing active_id reads as none.
    const auto& w = store->workspaces.at(0);
    EXPECT_EQ(w.last_used_at, 1700000000000.0);
    EXPECT_EQ(w.approval_policy, ApprovalPolicy::allow);
    EXPECT_EQ(w.assets, AssetLibraries::never);
    EXPECT_TRUE(w.scripts);
    EXPECT_FALSE(w.available);
    EXPECT_FALSE(store->active_id);
    EXPECT_EQ(store->accounts.at("u"), (AccountSetup{false, false, ApprovalPolicy::allow}));
    // The integer time is written back with a fraction; the unknown keys are gone.
    auto text = encode_workspace_store(*store);
    EXPECT_NE(text.find(R"("last_used_at": 1700000000000.0)"), std::string::npos);
    // Encoding writes only known keys, so unknown ones do not survive a decode and re-encode.
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(text.find("whatever"), std::string::npos);
}

TEST(WorkspaceStoreReader, RepeatedMapKeysKeepTheLastAndKeysComeOutInByteOrder) {
    // In maps a later duplicate replaces an earlier one, and keys come out in byte order. B (0x42)
    // sorts before a and b, and ä, whose UTF-8 starts with 0xC3, comes last. applications_off
    // drops the second z and sorts to Z, a, z.
    auto store = decode_workspace_store(
        with_workspaces("", R"("application_paths":{"b":"1","a":"2","b":"3","\u00e4":"4","B":"5"},
               "applications_off":["z","a","z","Z"],
               "accounts":{"u":{"setup_seen":true},"u":{"notice_seen":true}})"));
    ASSERT_TRUE(store) << store.error();
    std::vector<std::pair<std::string, std::string>> paths(store->application_paths.begin(),
                                                           store->application_paths.end());
    EXPECT_EQ(paths, (std::vector<std::pair<std::string, std::string>>{
                         {"B", "5"}, {"a", "2"}, {"b", "3"}, {"\xC3\xA4", "4"}}));
    EXPECT_EQ(std::vector<std::string>(store->applications_off.begin(), store->applications_off.end()),
              (std::vector<std::string>{"Z", "a", "z"}));
    // A repeated account key replaces the whole earlier object rather than merging it, so
    // setup_seen from the first u is not kept.
    EXPECT_EQ(store->accounts.at("u"), (AccountSetup{false, true, ApprovalPolicy::ask}));
}

TEST(WorkspaceStoreReader, RefusedForms) {
    const std::string record = kRecord;
    // Keys the reader knows may not repeat, unlike unknown keys and map entries. Null is refused
    // for defaulted booleans and for applications_off and accounts. A time too large for a double
    // is refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{"},
        {"trailing text", with_workspaces(record) + " x"},
        {"missing application_paths", R"({"workspaces":[]})"},
        {"missing workspaces", R"({"application_paths":{}})"},
        {"array form too short", R"([[], null])"},
        {"array form too long", R"([[], null, {}, [], null, {}, 1])"},
        {"listed top-level key twice",
         R"({"workspaces":[],"application_paths":{},"projects_root":null,"projects_root":null})"},
        {"listed record key twice",
         with_workspaces(
             R"({"id":"w","id":"w","path":"/p","name":"p","user_id":"u","last_used_at":1,"approval_policy":"ask"})")},
        {"listed account key twice",
         with_workspaces("", R"("application_paths":{},"accounts":{"u":{"setup_seen":true,"setup_seen":true}})")},
        {"record missing approval_policy",
         with_workspaces(R"({"id":"w","path":"/p","name":"p","user_id":"u","last_used_at":1})")},
        {"record array missing an early value", with_workspaces(R"(["w","/p","p","u",1])")},
        {"record array too long", with_workspaces(R"(["w","/p","p","u",1,"ask",true,"ask",true,1])")},
        {"account array too long",
         with_workspaces("", R"("application_paths":{},"accounts":{"u":[true,true,"ask",1]})")},
        {"null id",
         with_workspaces(
             R"({"id":null,"path":"/p","name":"p","user_id":"u","last_used_at":1,"approval_policy":"ask"})")},
        {"string time",
         with_workspaces(
             R"({"id":"w","path":"/p","name":"p","user_id":"u","last_used_at":"1","approval_policy":"ask"})")},
        {"number for a boolean",
         with_workspaces(
             R"({"id":"w","path":"/p","name":"p","user_id":"u","last_used_at":1,"approval_policy":"ask","scripts":1})")},
        {"null for a defaulted boolean",
         with_workspaces(
             R"({"id":"w","path":"/p","name":"p","user_id":"u","last_used_at":1,"approval_policy":"ask","available":null})")},
        {"capitalised enumeration",
         with_workspaces(
             R"({"id":"w","path":"/p","name":"p","user_id":"u","last_used_at":1,"approval_policy":"Ask"})")},
        {"enumeration object with a value",
         with_workspaces(
             R"({"id":"w","path":"/p","name":"p","user_id":"u","last_used_at":1,"approval_policy":{"ask":1}})")},
        {"enumeration object with two keys",
         with_workspaces(
             R"({"id":"w","path":"/p","name":"p","user_id":"u","last_used_at":1,"approval_policy":{"ask":null,"allow":null}})")},
        {"unknown assets name", with_workspaces(record.substr(0, record.size() - 1) + R"(,"assets":"sometimes"})")},
        {"path that is not a string", with_workspaces("", R"("application_paths":{"maya":1})")},
        {"null applications_off", with_workspaces("", R"("application_paths":{},"applications_off":null)")},
        {"null accounts", with_workspaces("", R"("application_paths":{},"accounts":null)")},
        {"workspaces not an array", R"({"workspaces":{},"application_paths":{}})"},
        {"time out of range",
         with_workspaces(
             R"({"id":"w","path":"/p","name":"p","user_id":"u","last_used_at":1e400,"approval_policy":"ask"})")},
        {"top level not a record", R"("workspaces")"},
    };
    // The unchanged record is accepted first, so the cases built from it are refused only for what
    // they change.
    ASSERT_TRUE(decode_workspace_store(with_workspaces(record)));
    for (const auto& [what, text] : cases) EXPECT_FALSE(decode_workspace_store(text)) << what;
}

TEST(WorkspaceStoreLoad, MissingFileGivesTheEmptyStoreAndLeavesNothingBehind) {
    TempDir dir;
    EXPECT_EQ(load_workspace_store(dir / "workspaces.json"), WorkspaceStore{});
    // Loading a missing file creates nothing: no store file and no kept copy appear in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WorkspaceStoreLoad, ADamagedFileIsKeptAsideNeverOverwritten) {
    TempDir dir;
    auto file = dir / "workspaces.json";
    const std::vector<std::string> damaged = {
        R"({"workspaces":[],"application_paths":{"maya":1}})",         // one bad value
        "{\"workspaces\":[],\"application_paths\":{\"m\":\"\xFF\"}}",  // not UTF-8
        // Nested past any sane depth, in a member the reader would otherwise skip.
        R"({"workspaces":[],"application_paths":{},"extra":)" + std::string(600000, '[') + std::string(600000, ']') +
            "}",
    };
    // Each load must give the empty store and move the file away. The save that follows must not
    // overwrite any kept copy, since all three texts are looked for afterwards.
    for (const auto& text : damaged) {
        write_file(file, text);
        EXPECT_EQ(load_workspace_store(file), WorkspaceStore{});
        EXPECT_FALSE(std::filesystem::exists(file));
        // The next save writes a fresh store and leaves every kept file alone.
        ASSERT_TRUE(save_workspace_store(WorkspaceStore{}, file));
    }
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        auto name = entry.path().filename().string();
        // Only kept copies carry the workspaces.json.damaged- prefix. Three loads of the same path
        // must leave three distinct kept files.
        if (name.starts_with("workspaces.json.damaged-")) kept.push_back(read_file(entry.path()));
    }
    // Both sides are sorted by content, so the check does not depend on how the kept names order.
    std::sort(kept.begin(), kept.end());
    auto expected = damaged;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    // The last save leaves a fresh empty store at the original path.
    EXPECT_EQ(read_file(file), kEmptyStoreText);
}

TEST(WorkspaceStoreLoad, AvailabilityIsRecomputed) {
    TempDir dir;
    std::filesystem::create_directory(dir / "here");
    write_file(dir / "file", "x");
    std::filesystem::create_directory_symlink(dir / "here", dir / "link");
    auto record = [](const std::string& id, const std::filesystem::path& path, bool available) {
        return fmt::format(R"({{"id":"{}","path":"{}","name":"n","user_id":"u","last_used_at":1,)"
                           R"("approval_policy":"ask","available":{}}})",
                           id, path.string(), available);
    };
    auto file = dir / "workspaces.json";
    // Every stored available flag is the opposite of the truth, so the loaded values can only come
    // from the disk. A folder and a link to a folder are available; a missing path and a plain
    // file are not.
    write_file(file,
               with_workspaces(record("gone", dir / "gone", true) + "," + record("here", dir / "here", false) + "," +
                               record("file", dir / "file", true) + "," + record("link", dir / "link", false)));
    auto store = load_workspace_store(file);
    ASSERT_EQ(store.workspaces.size(), 4u);
    EXPECT_FALSE(store.workspaces[0].available);
    EXPECT_TRUE(store.workspaces[1].available);
    EXPECT_FALSE(store.workspaces[2].available);
    EXPECT_TRUE(store.workspaces[3].available);
}

TEST(WorkspaceStoreSave, Failures) {
    TempDir dir;
    WorkspaceStore store;
    // The settings folder cannot be made: a file stands where it should be.
    write_file(dir / "blocked", "x");
    auto result = save_workspace_store(store, dir / "blocked" / "workspaces.json");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), new_korimel_error(ErrorKind::storage, "Can't create the settings folder."));

    // The temporary file cannot be written.
    std::filesystem::create_directories(dir / "a" / "workspaces.json.tmp" / "x");
    result = save_workspace_store(store, dir / "a" / "workspaces.json");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), new_korimel_error(ErrorKind::storage, "Can't save your project folders."));

    // The rename fails: the temporary file goes, the target stays unchanged.
    std::filesystem::create_directories(dir / "b" / "workspaces.json" / "x");
    result = save_workspace_store(store, dir / "b" / "workspaces.json");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), new_korimel_error(ErrorKind::storage, "Can't save your project folders."));
    EXPECT_FALSE(std::filesystem::exists(dir / "b" / "workspaces.json.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "b" / "workspaces.json" / "x"));
}

TEST(WorkspaceStoreOps, DuplicateIdsSurviveAndTheFirstIsTaken) {
    TempDir dir;
    std::filesystem::create_directory(dir / "one");
    WorkspaceStore store;
    store.workspaces.push_back(Workspace{.id = "same", .path = (dir / "one").string(), .name = "one", .user_id = "u"});
    store.workspaces.push_back(Workspace{.id = "same", .path = (dir / "two").string(), .name = "two", .user_id = "v"});
    auto file = dir / "workspaces.json";
    // Saving and loading keep both records even though they share an id.
    ASSERT_TRUE(save_workspace_store(store, file));
    auto loaded = load_workspace_store(file);
    ASSERT_EQ(loaded.workspaces.size(), 2u);
    // find_workspace returns the first record whose id matches exactly, whatever its account; a
    // prefix does not match.
    EXPECT_EQ(find_workspace(loaded.workspaces, "same")->name, "one");
    EXPECT_EQ(find_workspace(loaded.workspaces, "sam"), nullptr);

    // Activating for u picks u's record, sets the active id, refreshes that record's time and
    // rechecks its availability. The other record's time stays 0.0.
    auto activated = activate_workspace(loaded, "same", "u");
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->name, "one");
    EXPECT_TRUE(activated->available);
    EXPECT_GT(activated->last_used_at, 1.7e12);
    EXPECT_EQ(loaded.active_id, "same");
    EXPECT_EQ(loaded.workspaces[1].last_used_at, 0.0);

    // Every command picks the account's own record, never another account's under the same id.
    EXPECT_EQ(find_own_workspace(loaded.workspaces, "same", "v")->name, "two");
    EXPECT_EQ(find_own_workspace(loaded.workspaces, "same", "w"), nullptr);
    activated = activate_workspace(loaded, "same", "v");
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->name, "two");
    EXPECT_GT(loaded.workspaces[1].last_used_at, 1.7e12);
    // An account with no record under the id cannot activate it.
    EXPECT_FALSE(activate_workspace(loaded, "same", "w"));

    auto unknown = activate_workspace(loaded, "nope", "u");
    ASSERT_FALSE(unknown);
    // An unknown id is an executor error with this message.
    EXPECT_EQ(unknown.error(), new_korimel_error(ErrorKind::executor, "That project folder isn't on this computer."));
}

TEST(WorkspaceStoreOps, ActivatingARecordWhoseFolderIsGoneSucceeds) {
    WorkspaceStore store;
    store.workspaces.push_back(
        Workspace{.id = "w", .path = "/no/such/folder", .name = "folder", .user_id = "u", .available = true});
    // Activation still succeeds when the folder is gone; it marks the record unavailable and
    // refreshes its time.
    auto activated = activate_workspace(store, "w", "u");
    ASSERT_TRUE(activated);
    EXPECT_FALSE(activated->available);
    EXPECT_GT(activated->last_used_at, 0.0);
}

TEST(WorkspaceState, AHolderThatFailsHalfWayMakesTheStoreUnavailable) {
    Korimel ko;
    auto unavailable = new_korimel_error(ErrorKind::internal, "Workspace store is unavailable.");
    EXPECT_EQ(snapshot_workspace_store(ko).error(), unavailable);  // no store at all

    // A store given to WorkspaceState can be read through snapshots.
    ko.workspaces = std::make_shared<WorkspaceState>(WorkspaceStore{.projects_root = "/r"});
    ASSERT_TRUE(snapshot_workspace_store(ko));
    EXPECT_EQ(snapshot_workspace_store(ko)->projects_root, "/r");
    // The callback changes the store and then throws. The throw comes back as the unavailable
    // error rather than an exception.
    auto failed = ko.workspaces->with_store([](WorkspaceStore& store) -> Result<int> {
        store.projects_root = "/half";
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(failed.error(), unavailable);
    // From then on the holder is unavailable for snapshots and for every later callback, even one
    // that would succeed, so the half-made projects_root change is never read.
    EXPECT_EQ(snapshot_workspace_store(ko).error(), unavailable);
    EXPECT_EQ(ko.workspaces->with_store([](WorkspaceStore&) -> Result<int> { return 1; }).error(), unavailable);
}

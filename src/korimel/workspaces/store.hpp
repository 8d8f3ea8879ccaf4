// The workspace store: every project folder known on this computer (for all accounts), the
// per-account first-run record, the active folder, the projects root and the applications'
// settings, kept in memory behind one lock and written whole to "workspaces.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/error.hpp"

namespace korimel {

struct Korimel;

enum class ApprovalPolicy { ask, allow };
enum class AssetLibraries { ask, always, never };

std::string_view wire_name(ApprovalPolicy policy);
std::string_view wire_name(AssetLibraries assets);
// Accepts the name as a JSON string, or as the only key of an object whose value is null.
// Names compare exactly.
std::optional<ApprovalPolicy> approval_policy_from_json(const nlohmann::json& value);
std::optional<AssetLibraries> asset_libraries_from_json(const nlohmann::json& value);

struct Workspace {
    std::string id;
    std::string path;  // canonical absolute path
    std::string name;  // last path component
    std::string user_id;
    double last_used_at = 0.0;  // Unix milliseconds
    ApprovalPolicy approval_policy = ApprovalPolicy::ask;
    bool scripts = true;
    AssetLibraries assets = AssetLibraries::ask;
    bool available = false;  // computed: the folder exists

    bool operator==(const Workspace&) const = default;
};

struct AccountSetup {
    bool setup_seen = false;
    bool notice_seen = false;
    ApprovalPolicy approval_policy = ApprovalPolicy::ask;

    bool operator==(const AccountSetup&) const = default;
};

// Maps and the set order their keys by bytes, as std::string compares.
struct WorkspaceStore {
    std::vector<Workspace> workspaces;
    std::optional<std::string> active_id;
    std::map<std::string, std::string> application_paths;
    std::set<std::string> applications_off;
    std::optional<std::string> projects_root;
    std::map<std::string, AccountSetup> accounts;

    bool operator==(const WorkspaceStore&) const = default;
};

inline constexpr std::string_view kStoreUnavailable = "Workspace store is unavailable.";
inline constexpr std::string_view kFolderNotOnComputer = "That project folder isn't on this computer.";
inline constexpr std::string_view kCantCreateSettingsFolder = "Can't create the settings folder.";
inline constexpr std::string_view kCantEncodeWorkspaces = "Can't encode workspaces";
inline constexpr std::string_view kCantSaveProjectFolders = "Can't save your project folders.";
// Some ten thousand project folders; a larger file is refused (and kept aside) like a damaged one.
inline constexpr std::uint64_t kWorkspaceStoreMaxBytes = 4 * 1024 * 1024;

// A workspace as the pages receive it (the keys of the file record, in the same order).
nlohmann::ordered_json workspace_json(const Workspace& workspace);

// The file's exact text: two-space pretty JSON, keys in declared order, no final newline.
std::string encode_workspace_store(const WorkspaceStore& store);
// The reader's rules; the reason on refusal. `available` is read but not recomputed here.
std::expected<WorkspaceStore, std::string> decode_workspace_store(std::string_view text);

// Reads the store once at start-up; never fails. A missing file gives the empty store. A file
// that exists but cannot be read or decoded (a link, a folder, a FIFO, past the bound included)
// is renamed aside (never over another file), a
// warning is logged and the empty store is answered, so the next save cannot destroy it.
WorkspaceStore load_workspace_store(const std::filesystem::path& file);

// Where save_workspace_store writes before the rename: "<name>.json.tmp".
std::filesystem::path workspace_store_temporary(const std::filesystem::path& file);

// Writes the whole store through "<name>.json.tmp", flushed to disk, renamed over the file.
Result<void> save_workspace_store(const WorkspaceStore& store, const std::filesystem::path& file);

// True when `path` names an existing folder (symbolic links followed).
bool folder_exists(std::string_view path);

// The first record whose id has the same bytes; does not look at `user_id`.
const Workspace* find_workspace(const std::vector<Workspace>& workspaces, std::string_view id);
Workspace* find_workspace(std::vector<Workspace>& workspaces, std::string_view id);

// The account's first record with that id: the one rule by which every command picks a record.
// Records of other accounts under the same id (left by folders copied with their binding file)
// are passed over rather than blocking the account.
const Workspace* find_own_workspace(const std::vector<Workspace>& workspaces, std::string_view id,
                                    std::string_view user_id);
Workspace* find_own_workspace(std::vector<Workspace>& workspaces, std::string_view id, std::string_view user_id);

// Marks the account's record used now, rechecks its folder and makes it active, in memory only.
Result<Workspace> activate_workspace(WorkspaceStore& store, std::string_view id, std::string_view user_id);
// The same for a record of the store already found.
Workspace activate_record(WorkspaceStore& store, Workspace& record);

// The store behind its lock (the application state's `workspaces`).
//
// NOTE: a C++ mutex is never left poisoned: an exception unwinds through the guard and frees it.
// The store keeps the rule all the same: a holder that throws marks the store broken, because
// its change may be half done, and from then on every user is answered "Workspace store is
// unavailable." instead of seeing or saving that half.
class WorkspaceState {
public:
    explicit WorkspaceState(WorkspaceStore store = {}) : store_(std::move(store)) {}
    WorkspaceState(const WorkspaceState&) = delete;
    WorkspaceState& operator=(const WorkspaceState&) = delete;

    // Runs fn(WorkspaceStore&) under the lock; fn answers a Result<T>. Blocking: call it from
    // the blocking pool when fn touches files.
    template <class F>
    auto with_store(F&& fn) -> std::invoke_result_t<F&, WorkspaceStore&> {
        std::lock_guard guard(mutex_);
        if (broken_) return std::unexpected(new_korimel_error(ErrorKind::internal, kStoreUnavailable));
        try {
            return fn(store_);
        } catch (...) {
            broken_ = true;
            note_broken();
            return std::unexpected(new_korimel_error(ErrorKind::internal, kStoreUnavailable));
        }
    }

    // A complete copy taken under the lock.
    Result<WorkspaceStore> snapshot();

private:
    static void note_broken();

    std::mutex mutex_;
    bool broken_ = false;
    WorkspaceStore store_;
};

// A copy of the application state's store; "Workspace store is unavailable." when the lock is
// broken or the state holds no store.
Result<WorkspaceStore> snapshot_workspace_store(const Korimel& ko);

}  // namespace korimel

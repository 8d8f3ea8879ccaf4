// What the workspace commands do once they know the signed-in account: listing, creating,
// binding a picked folder, selecting, removing and changing a folder's policies. The changing
// operations take the store's lock for their whole sequence, save included, and block: run them
// on the blocking pool.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korimel/workspaces/store.hpp"
#include "runtime/error.hpp"

namespace korimel {

inline constexpr std::string_view kCantCreateProjectsRoot = "Can't create the Korimel projects folder.";
inline constexpr std::string_view kCantCreateProjectFolder = "Can't create a project folder.";
inline constexpr int kMaxFolderCandidates = 999;

struct WorkspaceList {
    std::vector<Workspace> workspaces;
    std::optional<std::string> active_id;
    std::map<std::string, std::string> application_paths;
};

nlohmann::ordered_json workspace_list_json(const WorkspaceList& list);

// Success when there is a record and it is the account's; not_found otherwise.
Result<void> ensure_own_workspace(const Workspace* record, std::string_view user_id);

// The account's records, most recently used first; equal times keep store order.
std::vector<Workspace> list_user_workspaces(const std::vector<Workspace>& workspaces, std::string_view user_id);

// From a snapshot: the account's folders, the active id only when it is one of them.
WorkspaceList list_workspaces(const WorkspaceStore& snapshot, std::string_view user_id);

// Makes a new folder named after `name` under `projects_root` (created when missing), binds it
// and saves.
Result<Workspace> create_workspace(WorkspaceState& state, const std::filesystem::path& store_file,
                                   const std::filesystem::path& projects_root, std::string_view name,
                                   std::string_view user_id);

// Binds a folder the artist picked, makes it active and saves.
Result<Workspace> pick_workspace(WorkspaceState& state, const std::filesystem::path& store_file,
                                 std::string_view folder_text, std::string_view user_id);

Result<Workspace> select_workspace(WorkspaceState& state, const std::filesystem::path& store_file, std::string_view id,
                                   std::string_view user_id);

// Forgets the account's records with that id (another account's record under the same id
// stays); nothing on disk is touched.
Result<void> remove_workspace(WorkspaceState& state, const std::filesystem::path& store_file, std::string_view id,
                              std::string_view user_id);

// Changes one field of the account's record and saves; nothing else changes.
Result<Workspace> update_workspace(WorkspaceState& state, const std::filesystem::path& store_file, std::string_view id,
                                   std::string_view user_id, const std::function<void(Workspace&)>& change);

}  // namespace korimel

/*
 * Runs the workspace commands over a WorkspaceStore. The listing works on a snapshot, while each
 * changing command runs its whole sequence inside state.with_store: it changes the store in memory
 * and then saves it to store_file, through saved or save_workspace_store, before answering.
 * own_record checks that the account owns a record, and answers not_found for another account's
 * record just as it does for a missing one. create_workspace makes a new folder and binds it, and
 * pick_workspace binds a given folder and makes it active. Select, remove and update act on a
 * record the account already owns.
 */
#include "korimel/workspaces/workspace_ops.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>

#include "korimel/workspaces/binding.hpp"
#include "korimel/workspaces/slug.hpp"

namespace korimel {

namespace {

// Answers a pointer into store.workspaces, so it is only usable until that vector is changed. An
// id held by another account reads as missing.
Result<Workspace*> own_record(WorkspaceStore& store, std::string_view id, std::string_view user_id) {
    if (Workspace* record = find_own_workspace(store.workspaces, id, user_id)) return record;
    return fail(ErrorKind::not_found, kFolderNotOnComputer);
}

// Saves and answers `value`; a failed save keeps the change in memory for the next save.
template <class T>
Result<T> saved(const WorkspaceStore& store, const std::filesystem::path& file, T value) {
    // On a failed save the save's error is answered instead of `value`.
    KO_TRY(save_workspace_store(store, file));
    return value;
}

}  // namespace

// The result has the shape {"workspaces": [...], "active_id": id or null, "application_paths":
// {id: path}}, and ordered_json keeps the keys in that order.
nlohmann::ordered_json workspace_list_json(const WorkspaceList& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    auto& workspaces = out["workspaces"] = nlohmann::ordered_json::array();
    for (const auto& w : list.workspaces) workspaces.push_back(workspace_json(w));
    // A missing active id is written as JSON null rather than left out, so the key is always
    // present.
    out["active_id"] = list.active_id ? nlohmann::ordered_json(*list.active_id) : nlohmann::ordered_json(nullptr);
    auto& paths = out["application_paths"] = nlohmann::ordered_json::object();
    for (const auto& [id, path] : list.application_paths) paths[id] = path;
    return out;
}

// A null record and another account's record get the same answer and message as own_record, so a
// caller cannot tell the two apart.
Result<void> ensure_own_workspace(const Workspace* record, std::string_view user_id) {
    if (!record || record->user_id != user_id) return fail(ErrorKind::not_found, kFolderNotOnComputer);
    return {};
}

std::vector<Workspace> list_user_workspaces(const std::vector<Workspace>& workspaces, std::string_view user_id) {
    std::vector<Workspace> mine;
    for (const auto& w : workspaces)
        if (w.user_id == user_id) mine.push_back(w);
    // The comparison uses greater-than, so later times come first: last_used_at values 5, 9, 5
    // give 9, 5, 5, with the two 5s in store order.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const Workspace& a, const Workspace& b) { return a.last_used_at > b.last_used_at; });
    return mine;
}

// The list holds copies, so setting `available` below leaves the snapshot untouched.
WorkspaceList list_workspaces(const WorkspaceStore& snapshot, std::string_view user_id) {
    WorkspaceList list;
    list.workspaces = list_user_workspaces(snapshot.workspaces, user_id);
    // Looked at afresh: a folder moved away after the store was read must not be offered as there.
    for (auto& w : list.workspaces) w.available = folder_exists(w.path);
    // The id is searched only among this account's records, so an active id that belongs to
    // another account, or to no record, comes out as none.
    if (snapshot.active_id && find_workspace(list.workspaces, *snapshot.active_id)) list.active_id = snapshot.active_id;
    // The application paths are copied whole and are not filtered by account.
    list.application_paths = snapshot.application_paths;
    return list;
}

Result<Workspace> create_workspace(WorkspaceState& state, const std::filesystem::path& store_file,
                                   const std::filesystem::path& projects_root, std::string_view name,
                                   std::string_view user_id) {
    return state.with_store([&](WorkspaceStore& store) -> Result<Workspace> {
        std::error_code ec;
        std::filesystem::create_directories(projects_root, ec);
        // One error code serves both calls: a failed create, or a projects_root that exists but is
        // not a folder, ends the command.
        if (ec || !std::filesystem::is_directory(projects_root, ec))
            return fail(ErrorKind::storage, kCantCreateProjectsRoot);

        const std::string slug = project_folder_slug(name);
        std::optional<std::filesystem::path> folder;
        // Tries slug, then slug-2, slug-3 and so on up to slug-999. With "poster" and "poster-2"
        // already present, the new folder is "poster-3".
        for (int n = 1; n <= kMaxFolderCandidates && !folder; ++n) {
            auto candidate = projects_root / (n == 1 ? slug : fmt::format("{}-{}", slug, n));
            // mkdir fails on an existing entry, so a folder that is already there, even one
            // another process just made, is never taken over. Any failure, not only an existing
            // entry, moves on to the next name. The 0777 mode is reduced by the process umask.
            if (::mkdir(candidate.c_str(), 0777) == 0) folder = std::move(candidate);
        }
        if (!folder) return fail(ErrorKind::storage, kCantCreateProjectFolder);

        auto record = bind_workspace_folder(store, folder->native(), user_id);
        // Passes the failed Result from binding on unchanged.
        if (!record) return record;
        return saved(store, store_file, std::move(*record));
    });
}

Result<Workspace> pick_workspace(WorkspaceState& state, const std::filesystem::path& store_file,
                                 std::string_view folder_text, std::string_view user_id) {
    return state.with_store([&](WorkspaceStore& store) -> Result<Workspace> {
        auto record = bind_workspace_folder(store, folder_text, user_id);
        if (!record) return record;
        // Sets the store-wide active id to the new record before saving, so the save includes it.
        store.active_id = record->id;
        return saved(store, store_file, std::move(*record));
    });
}

Result<Workspace> select_workspace(WorkspaceState& state, const std::filesystem::path& store_file, std::string_view id,
                                   std::string_view user_id) {
    return state.with_store([&](WorkspaceStore& store) -> Result<Workspace> {
        auto own = KO_TRY(own_record(store, id, user_id));
        return saved(store, store_file, activate_record(store, *own));
    });
}

Result<void> remove_workspace(WorkspaceState& state, const std::filesystem::path& store_file, std::string_view id,
                              std::string_view user_id) {
    return state.with_store([&](WorkspaceStore& store) -> Result<void> {
        // The ownership check comes first, so an unknown or foreign id answers not_found instead
        // of saving an unchanged store.
        KO_TRY(own_record(store, id, user_id));
        // Erases every record matching both the id and the account, duplicates included.
        std::erase_if(store.workspaces, [&](const Workspace& w) { return w.id == id && w.user_id == user_id; });
        // store.active_id is store-wide, so it is cleared whenever it equals the removed id.
        if (store.active_id == id) store.active_id.reset();
        return save_workspace_store(store, store_file);
    });
}

Result<Workspace> update_workspace(WorkspaceState& state, const std::filesystem::path& store_file, std::string_view id,
                                   std::string_view user_id, const std::function<void(Workspace&)>& change) {
    return state.with_store([&](WorkspaceStore& store) -> Result<Workspace> {
        auto own = KO_TRY(own_record(store, id, user_id));
        // `change` works on the stored record itself, while the store is held. Whatever it does is
        // saved, and the answer is a copy made after it ran.
        change(*own);
        return saved(store, store_file, *own);
    });
}

}  // namespace korimel

/*
 * Finds project folders for the signed-in account from a snapshot of the workspace store. Both
 * functions return early through KO_TRY when no user is signed in or the snapshot fails.
 * resolve_attachment_root accepts only the user's own workspace and a folder that exists.
 * user_project_folders keeps the order list_user_workspaces gives.
 */
#include "korimel/attachments/root.hpp"

#include "korimel/attachments/store.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/executor/start.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "korimel/workspaces/workspace_ops.hpp"

namespace korimel::attachments {

Result<AttachmentFolders> resolve_attachment_root(const Korimel& ko, std::string_view workspace_id) {
    auto user = KO_TRY(ko.session->require_user_id());
    auto store = KO_TRY(snapshot_workspace_store(ko));
    const Workspace* record = find_own_workspace(store.workspaces, workspace_id, user);
    // record may be null from the lookup. It is dereferenced only after this check succeeded.
    KO_TRY(ensure_own_workspace(record, user));
    if (!folder_exists(record->path)) return fail(ErrorKind::not_found, kFolderMissing);
    std::filesystem::path folder(record->path);
    return AttachmentFolders{folder, attachment_root_of(folder)};
}

Result<std::vector<std::filesystem::path>> user_project_folders(const Korimel& ko) {
    auto user = KO_TRY(ko.session->require_user_id());
    auto store = KO_TRY(snapshot_workspace_store(ko));
    std::vector<std::filesystem::path> folders;
    for (const Workspace& w : list_user_workspaces(store.workspaces, user)) folders.emplace_back(w.path);
    return folders;
}

}  // namespace korimel::attachments

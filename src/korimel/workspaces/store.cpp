/*
 * Converts the two policy enums to and from their names, finds workspace records by id (with or
 * without matching the account), activates a record, and copies the locked store.
 * activate_workspace finds the account's own record through find_own_workspace and hands it to
 * activate_record. Both change memory only, so saving is a separate step. snapshot and
 * snapshot_workspace_store go through with_store, so a broken store answers "unavailable" there
 * too.
 */
#include "korimel/workspaces/store.hpp"

#include "korimel/clock.hpp"
#include "korimel/state.hpp"
#include "runtime/json.hpp"
#include "runtime/log.hpp"

namespace korimel {

// Every value other than allow is written as "ask".
std::string_view wire_name(ApprovalPolicy policy) { return policy == ApprovalPolicy::allow ? "allow" : "ask"; }

std::string_view wire_name(AssetLibraries assets) {
    switch (assets) {
        case AssetLibraries::ask: return "ask";
        case AssetLibraries::always: return "always";
        case AssetLibraries::never: return "never";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer. It
    // is written as "ask".
    return "ask";
}

// An unknown name gives nullopt rather than a default; the caller decides whether to refuse it or
// fall back.
std::optional<ApprovalPolicy> approval_policy_from_json(const nlohmann::json& value) {
    auto name = json::enum_member_name(value);
    if (name == "ask") return ApprovalPolicy::ask;
    if (name == "allow") return ApprovalPolicy::allow;
    return std::nullopt;
}

std::optional<AssetLibraries> asset_libraries_from_json(const nlohmann::json& value) {
    auto name = json::enum_member_name(value);
    if (name == "ask") return AssetLibraries::ask;
    if (name == "always") return AssetLibraries::always;
    if (name == "never") return AssetLibraries::never;
    return std::nullopt;
}

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool folder_exists(std::string_view path) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

// Linear scan. When several records share an id, the earliest in the vector wins.
const Workspace* find_workspace(const std::vector<Workspace>& workspaces, std::string_view id) {
    for (const auto& w : workspaces)
        if (w.id == id) return &w;
    return nullptr;
}

Workspace* find_workspace(std::vector<Workspace>& workspaces, std::string_view id) {
    for (auto& w : workspaces)
        if (w.id == id) return &w;
    return nullptr;
}

const Workspace* find_own_workspace(const std::vector<Workspace>& workspaces, std::string_view id,
                                    std::string_view user_id) {
    for (const auto& w : workspaces)
        if (w.id == id && w.user_id == user_id) return &w;
    return nullptr;
}

Workspace* find_own_workspace(std::vector<Workspace>& workspaces, std::string_view id, std::string_view user_id) {
    for (auto& w : workspaces)
        if (w.id == id && w.user_id == user_id) return &w;
    return nullptr;
}

// A record under this id that belongs to another account counts as not on this computer.
Result<Workspace> activate_workspace(WorkspaceStore& store, std::string_view id, std::string_view user_id) {
    Workspace* record = find_own_workspace(store.workspaces, id, user_id);
    if (!record) return fail(ErrorKind::executor, kFolderNotOnComputer);
    return activate_record(store, *record);
}

// Updates the time and availability on the stored record itself, then returns a copy of it.
Workspace activate_record(WorkspaceStore& store, Workspace& record) {
    record.last_used_at = unix_now_ms();
    record.available = folder_exists(record.path);
    store.active_id = record.id;
    return record;
}

// The lambda copies the whole store while the lock is held, so the copy never mixes two states.
Result<WorkspaceStore> WorkspaceState::snapshot() {
    return with_store([](WorkspaceStore& store) -> Result<WorkspaceStore> { return store; });
}

// Only logs. The broken flag itself is set by with_store before this is called.
void WorkspaceState::note_broken() {
    log::target("korimel_lib::korimel::workspaces")
        ->error("A change of the project folders failed half way; the store refuses further use");
}

// A state with no store behind it gives the same "unavailable" message as a broken lock, but as an
// internal error.
Result<WorkspaceStore> snapshot_workspace_store(const Korimel& ko) {
    if (!ko.workspaces) return fail(ErrorKind::internal, kStoreUnavailable);
    return ko.workspaces->snapshot();
}

}  // namespace korimel

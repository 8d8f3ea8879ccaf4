/*
 * Reads and changes an account's first-run setup in the workspace store and reports it as a
 * SetupStatus. build_setup_status only reads: it takes the account's record or a default one, plus
 * the resolved projects root. Each changing operation runs inside the store lock from
 * state.with_store, changes the store, builds the status and only then saves, so a status that
 * cannot be built stops the save. mark_setup_seen and set_approval_default share change_account
 * and differ only in the change they pass.
 */
#include "korimel/workspaces/first_run.hpp"

#include "korimel/workspaces/projects_root.hpp"
#include "runtime/json.hpp"
#include "runtime/utf8.hpp"

namespace korimel {

namespace {

// Runs `change` on the account's record (inserted with defaults when missing), then answers the
// status after a save. A failed status or save keeps the change in memory for the next save.
template <class F>
Result<SetupStatus> change_account(WorkspaceState& state, const std::filesystem::path& store_file,
                                   std::string_view user_id, const platform::UserFolders& folders, F change) {
    return state.with_store([&](WorkspaceStore& store) -> Result<SetupStatus> {
        // operator[] inserts a default AccountSetup when the account has none, so the first change
        // creates the record.
        change(store.accounts[std::string(user_id)]);
        auto status = build_setup_status(store, user_id, folders);
        if (!status) return status;
        // A failed save is returned in place of the status already built.
        KO_TRY(save_workspace_store(store, store_file));
        return status;
    });
}

}  // namespace

std::optional<SetupSeen> setup_seen_from_json(const nlohmann::json& value) {
    auto name = json::enum_member_name(value);
    if (name == "setup") return SetupSeen::setup;
    if (name == "notice") return SetupSeen::notice;
    return std::nullopt;
}

// ordered_json keeps insertion order, so the keys appear in the order written here.
nlohmann::ordered_json setup_status_json(const SetupStatus& status) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["setup_seen"] = status.setup_seen;
    out["notice_seen"] = status.notice_seen;
    out["projects_root"] = status.projects_root;
    out["approval_policy"] = wire_name(status.approval_policy);
    return out;
}

Result<SetupStatus> build_setup_status(const WorkspaceStore& store, std::string_view user_id,
                                       const platform::UserFolders& folders) {
    AccountSetup account;
    // The store is const here: a missing account is answered with defaults, not inserted.
    if (auto it = store.accounts.find(std::string(user_id)); it != store.accounts.end()) account = it->second;
    auto root = KO_TRY(resolve_projects_root(store, folders));
    // The root path is turned into text lossily, so a root whose bytes are not valid UTF-8 still
    // gives a status instead of an error.
    return SetupStatus{
        .setup_seen = account.setup_seen,
        .notice_seen = account.notice_seen,
        .projects_root = utf8::decode_lossy(root.native(), utf8::Replace::each_byte),
        .approval_policy = account.approval_policy,
    };
}

Result<SetupStatus> mark_setup_seen(WorkspaceState& state, const std::filesystem::path& store_file,
                                    std::string_view user_id, SetupSeen what, const platform::UserFolders& folders) {
    return change_account(state, store_file, user_id, folders, [what](AccountSetup& account) {
        if (what == SetupSeen::setup)
            account.setup_seen = true;
        else
            account.notice_seen = true;
    });
}

Result<SetupStatus> set_approval_default(WorkspaceState& state, const std::filesystem::path& store_file,
                                         std::string_view user_id, ApprovalPolicy policy,
                                         const platform::UserFolders& folders) {
    return change_account(state, store_file, user_id, folders,
                          [policy](AccountSetup& account) { account.approval_policy = policy; });
}

Result<SetupStatus> set_projects_root(WorkspaceState& state, const std::filesystem::path& store_file,
                                      std::string_view user_id, std::string_view folder_text,
                                      const platform::UserFolders& folders) {
    return state.with_store([&](WorkspaceStore& store) -> Result<SetupStatus> {
        // Validation runs under the lock, and a refused folder leaves the store unchanged.
        auto root = KO_TRY(validate_projects_root(folder_text));
        // The root is set before the status is built, so if building it or saving fails, the new
        // root stays in memory for a later save.
        store.projects_root = root.native();  // UTF-8: validation refuses anything else
        auto status = build_setup_status(store, user_id, folders);
        if (!status) return status;
        KO_TRY(save_workspace_store(store, store_file));
        return status;
    });
}

}  // namespace korimel

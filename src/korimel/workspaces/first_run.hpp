// The per-account first-run setup: whether it and the one-time notice were seen, the approval
// policy new project folders start with, and the projects root shared by all accounts.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "korimel/workspaces/store.hpp"
#include "platform/user_folders.hpp"
#include "runtime/error.hpp"

namespace korimel {

struct SetupStatus {
    bool setup_seen = false;
    bool notice_seen = false;
    std::string projects_root;
    ApprovalPolicy approval_policy = ApprovalPolicy::ask;
};

enum class SetupSeen { setup, notice };

// "setup" or "notice", also in the single-key object form.
std::optional<SetupSeen> setup_seen_from_json(const nlohmann::json& value);

nlohmann::ordered_json setup_status_json(const SetupStatus& status);

// The account's record (the default one when it has none) with the resolved projects root.
Result<SetupStatus> build_setup_status(const WorkspaceStore& store, std::string_view user_id,
                                       const platform::UserFolders& folders);

// The changing operations take the store's lock, change, build the status, then save.
Result<SetupStatus> mark_setup_seen(WorkspaceState& state, const std::filesystem::path& store_file,
                                    std::string_view user_id, SetupSeen what, const platform::UserFolders& folders);
Result<SetupStatus> set_approval_default(WorkspaceState& state, const std::filesystem::path& store_file,
                                         std::string_view user_id, ApprovalPolicy policy,
                                         const platform::UserFolders& folders);
// Validates the chosen folder and stores its canonical path as the projects root.
Result<SetupStatus> set_projects_root(WorkspaceState& state, const std::filesystem::path& store_file,
                                      std::string_view user_id, std::string_view folder_text,
                                      const platform::UserFolders& folders);

}  // namespace korimel

// Which project folder a command works in: the signed-in account's own folders only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.hpp"

namespace korimel {
struct Korimel;
}

namespace korimel::attachments {

struct AttachmentFolders {
    std::filesystem::path project_folder;
    std::filesystem::path root;  // <project folder>/.vfx/attachments
};

// The account's workspace with that id, when its folder exists. Creates nothing.
Result<AttachmentFolders> resolve_attachment_root(const Korimel& ko, std::string_view workspace_id);

// The folders of every workspace of the signed-in account, most recently used first.
Result<std::vector<std::filesystem::path>> user_project_folders(const Korimel& ko);

}  // namespace korimel::attachments

// Where new project folders go, and which folders may serve as a projects root or a project
// folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "korimel/workspaces/store.hpp"
#include "platform/user_folders.hpp"
#include "runtime/error.hpp"

namespace korimel {

inline constexpr std::string_view kNoDocumentsFolder = "Can't find your Documents folder.";
inline constexpr std::string_view kChooseAbsolutePath = "Choose an absolute folder path.";
inline constexpr std::string_view kFolderCantBeOpened = "That folder doesn't exist or can't be opened.";
inline constexpr std::string_view kChooseFolderNotFile = "Choose a folder, not a file.";
inline constexpr std::string_view kChooseDedicatedFolder =
    "Choose a dedicated project folder, not a drive root or your home folder.";

// The stored root unchanged (not checked), else "Korimel" in the Documents folder, else in the
// home folder; storage "Can't find your Documents folder." when neither is known.
Result<std::filesystem::path> resolve_projects_root(const WorkspaceStore& store, const platform::UserFolders& folders);

// The folder's canonical path, or an executor-kind refusal. A path that is not UTF-8, or whose
// canonical form is not, is refused as one that can't be opened: the store keeps paths as text
// and must never record a different folder than the one that was chosen.
Result<std::filesystem::path> validate_projects_root(std::string_view path_text);

}  // namespace korimel

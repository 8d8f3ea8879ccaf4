// Turning a folder on disk into a workspace record of an account, consulting the folder's
// binding file ".vfx/product-execution/binding.json". The file is only ever read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "korimel/workspaces/store.hpp"
#include "runtime/error.hpp"

namespace korimel {

inline constexpr std::string_view kBindingDamaged = "The folder's Korimel binding file is damaged.";
inline constexpr std::string_view kBindingOtherAccount =
    "This folder is linked to another Korimel account. Choose a different folder.";

struct Binding {
    std::string user_id;
    std::string workspace_id;

    bool operator==(const Binding&) const = default;
};

std::filesystem::path binding_file_path(const std::filesystem::path& folder);

// Nothing when the file cannot be read as UTF-8 text (missing, no permission); the "damaged"
// error when it is read but is not a binding, or names an empty workspace id.
Result<std::optional<Binding>> read_binding(const std::filesystem::path& folder);

// A version-4 UUID in lower-case hyphenated form.
std::string new_workspace_id();

// The caller holds the store's lock. Validates the folder, then refreshes the account's record
// for that path or appends a new one, and makes it active; answers a copy. A binding whose id
// another record already carries (a copied folder, or another account's record) gets a fresh
// id, so that two folders never share one.
Result<Workspace> bind_workspace_folder(WorkspaceStore& store, std::string_view folder_text, std::string_view user_id);

}  // namespace korimel

// The artist's own folders as the desktop names them.
#pragma once

#include <filesystem>
#include <optional>

namespace korimel::platform {

struct UserFolders {
    std::optional<std::filesystem::path> documents;  // the XDG documents folder, when one is set up
    std::optional<std::filesystem::path> home;
};

UserFolders user_folders();

}  // namespace korimel::platform

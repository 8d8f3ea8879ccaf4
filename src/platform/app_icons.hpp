// An installed application's icon as the desktop shows it: its desktop entry (the one whose
// Exec or TryExec runs the program, else the one named after the application), the entry's
// Icon resolved through the icon theme, scaled to fit 64 pixels and encoded as PNG in memory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korimel::platform {

inline constexpr int kAppIconSize = 64;

struct IconSearch {
    std::vector<std::filesystem::path> data_dirs;  // each holding "applications" and "icons"
    std::string theme;                             // the icon theme's name; "hicolor" when empty
};

// The user's and the system's data folders, and the desktop's icon theme. Main thread: it reads
// the GTK settings when a display is open.
IconSearch desktop_icon_search();

// The PNG bytes of the icon, at most 64 pixels a side; none when no entry or icon is found.
// Main thread (GTK's icon theme).
std::optional<std::string> app_icon_png(const std::filesystem::path& executable, const std::string& app_id,
                                        const IconSearch& search);

}  // namespace korimel::platform

// The saved state of the windows (".window-state.json" in the application data folder): size,
// position, maximised, visible, decorated, full screen, by window label. "quick-pane" is never
// saved.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace korimel::shell {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";
// A few windows' sizes and places; a larger file is refused like a damaged one.
inline constexpr std::uint64_t kWindowStateMaxBytes = 1024 * 1024;

struct WindowState {
    int width = 0, height = 0;
    int x = 0, y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// True for windows whose state is kept.
bool keeps_window_state(std::string_view label);

// A missing file reads as no states; a damaged or unreadable one (a link, a folder, a FIFO, past
// the bound) as an error text (the caller starts fresh).
std::expected<WindowStates, std::string> read_window_states(const std::filesystem::path& file);

// The temporary file write_window_states writes before the rename.
std::filesystem::path window_state_temporary(const std::filesystem::path& file);

// Writes through a temporary file and a rename. Windows that keep no state are left out.
std::expected<void, std::string> write_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace korimel::shell

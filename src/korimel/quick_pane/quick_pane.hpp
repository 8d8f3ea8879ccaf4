// The quick-entry panel and its global shortcut, as the commands, start-up and exit use them.
// Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/quick_pane.hpp"

namespace korimel {

class AppHandle;
namespace platform {
struct Services;
class GlobalShortcut;
}  // namespace platform

inline constexpr std::string_view kQuickPaneLog = "korimel_lib::commands::quick_pane";

inline constexpr std::string_view kDefaultQuickPaneShortcut = "CommandOrControl+Shift+.";
inline constexpr std::string_view kQuickPaneLabel = "quick-pane";
inline constexpr std::string_view kQuickPanePage = "quick-pane.html";
inline constexpr std::string_view kQuickPaneTitle = "Quick Entry";
inline constexpr int kQuickPaneWidth = 500;
inline constexpr int kQuickPaneHeight = 72;
inline constexpr std::string_view kPanelNotFound = "Quick pane panel not found: PanelNotFound";
inline constexpr std::string_view kNoGlobalShortcuts = "global shortcuts are not available in this session";

// The refusal of `shortcut` for `reason`.
std::string shortcut_refusal(std::string_view shortcut, std::string_view reason);

struct PanelPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PanelPosition&) const = default;
};

// Where the panel's top-left corner goes to centre it on `monitor`, in physical pixels.
PanelPosition quick_pane_position(const platform::MonitorGeometry& monitor);

// The shortcut text that is currently registered, exactly as it was given. One per process
// (current_quick_pane_shortcut()); tests make their own.
struct ShortcutSlot {
    std::mutex mutex;
    std::optional<std::string> text;
};
ShortcutSlot& current_quick_pane_shortcut();

// Replaces the registered quick-pane shortcut with `text`, whose presses toggle `pane`. After a
// failure no quick-pane shortcut is registered.
std::expected<void, std::string> register_quick_pane_shortcut(ShortcutSlot& slot, platform::GlobalShortcut& shortcuts,
                                                              std::shared_ptr<platform::QuickPane> pane,
                                                              std::string_view text);
std::expected<void, std::string> register_quick_pane_shortcut(platform::Services& services, std::string_view text);

// The operations behind the commands. A null or not yet created pane counts as no panel.
std::expected<void, std::string> show_quick_pane(platform::QuickPane* pane);
void dismiss_quick_pane(platform::QuickPane* pane);
std::expected<void, std::string> toggle_quick_pane(platform::QuickPane* pane);

// Start-up: registers the saved shortcut (or the default). A shortcut that cannot be registered
// is logged and start-up goes on without one; the interface can set another.
void register_startup_quick_pane_shortcut(const AppHandle& app, platform::Services& services);

}  // namespace korimel

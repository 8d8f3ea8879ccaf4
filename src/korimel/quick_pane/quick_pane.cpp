/*
 * Positions, shows, hides and toggles the quick-entry panel, and keeps its global shortcut
 * registered. Registration starts in register_startup_quick_pane_shortcut with the saved or
 * default text. The Services overload refuses when the session has no global-shortcut service. The
 * slot overload holds the slot's mutex while it drops the old accelerator and registers the new
 * one. Each press of the shortcut calls toggle_quick_pane, which hides a visible panel or
 * otherwise shows it. Showing centres the panel on the monitor under the cursor, or on the primary
 * monitor, before showing and focusing it.
 */
#include "korimel/quick_pane/quick_pane.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "korimel/preferences/preferences.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/services.hpp"
#include "runtime/log.hpp"

namespace korimel {

namespace {

auto pane_log() { return log::target(kQuickPaneLog); }

// A float to a signed 32-bit integer: truncated toward zero, saturated at the limits, NaN as 0.
std::int32_t to_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::trunc(value));
}

// 32-bit two's-complement arithmetic: it wraps instead of being undefined.
std::int32_t wrap_sub(std::uint32_t a, std::int32_t b) {
    // Unsigned subtraction wraps modulo 2^32, and the cast back gives the two's-complement result.
    // A width of 100 minus a panel of 750 gives -650.
    return static_cast<std::int32_t>(a - static_cast<std::uint32_t>(b));
}
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

std::string shortcut_refusal(std::string_view shortcut, std::string_view reason) {
    return fmt::format("Failed to register shortcut '{}': {}", shortcut, reason);
}

// Example: a monitor at (0, 0), 1920x1080 at scale 1.5, gives a 750x108 panel. Its corner goes at
// ((1920 - 750) / 2, (1080 - 108) / 2) = (585, 486).
PanelPosition quick_pane_position(const platform::MonitorGeometry& monitor) {
    std::int32_t panel_width = to_i32(kQuickPaneWidth * monitor.scale);
    std::int32_t panel_height = to_i32(kQuickPaneHeight * monitor.scale);
    // Signed division truncates toward zero, as wanted: -351 / 2 is -175.
    return {wrap_add(monitor.x, wrap_sub(monitor.width, panel_width) / 2),
            wrap_add(monitor.y, wrap_sub(monitor.height, panel_height) / 2)};
}

ShortcutSlot& current_quick_pane_shortcut() {
    // A function-local static, built on first use, so every caller of the Services overload shares
    // this one mutex and text.
    static ShortcutSlot slot;
    return slot;
}

std::expected<void, std::string> register_quick_pane_shortcut(ShortcutSlot& slot, platform::GlobalShortcut& shortcuts,
                                                              std::shared_ptr<platform::QuickPane> pane,
                                                              std::string_view text) {
    std::lock_guard guard(slot.mutex);
    // The old text leaves the slot before anything else, so any failure below leaves the slot
    // empty. Failures to parse or unregister the old shortcut are only logged, and registration
    // goes on.
    if (auto previous = std::exchange(slot.text, std::nullopt)) {
        pane_log()->debug("Unregistering old quick pane shortcut: {}", *previous);
        auto old = platform::parse_accelerator(*previous);
        if (!old) {
            pane_log()->warn("Failed to parse old shortcut '{}': {}", *previous, old.error());
        } else if (auto gone = shortcuts.unregister(*old); !gone) {
            pane_log()->warn("Failed to unregister old shortcut '{}': {}", *previous, gone.error());
        }
    }
    auto accelerator = platform::parse_accelerator(text);
    if (!accelerator) return std::unexpected(shortcut_refusal(text, accelerator.error()));
    // The lambda holds its own copy of the shared_ptr, so the pane lives as long as the callback
    // does. Toggle failures are logged, since a key press has no caller to answer.
    auto on_press = [pane] {
        pane_log()->info("Quick pane shortcut triggered");
        if (auto toggled = toggle_quick_pane(pane.get()); !toggled)
            pane_log()->error("Failed to toggle quick pane: {}", toggled.error());
    };
    if (auto registered = shortcuts.register_shortcut(*accelerator, on_press); !registered)
        return std::unexpected(shortcut_refusal(text, registered.error()));
    // Stored exactly as given, and only after registration succeeds. The next call unregisters by
    // parsing this same text again.
    slot.text = std::string(text);
    pane_log()->debug("Registered quick pane shortcut: {}", text);
    return {};
}

std::expected<void, std::string> register_quick_pane_shortcut(platform::Services& services, std::string_view text) {
    // With no global-shortcut service the answer has the same form as a parse or registration
    // refusal, and the slot is not touched.
    if (!services.global_shortcut) return std::unexpected(shortcut_refusal(text, kNoGlobalShortcuts));
    return register_quick_pane_shortcut(current_quick_pane_shortcut(), *services.global_shortcut, services.quick_pane,
                                        text);
}

std::expected<void, std::string> show_quick_pane(platform::QuickPane* pane) {
    pane_log()->info("Showing quick pane window");
    if (pane) {
        // Positioning is best-effort inside an immediately invoked lambda. Each failure returns
        // from it, and the panel is then shown wherever it already was.
        [&] {
            auto cursor = pane->cursor_position();
            if (!cursor) {
                pane_log()->warn("Failed to get cursor position: {}", cursor.error());
                return;
            }
            pane_log()->debug("Cursor position: ({}, {})", cursor->x, cursor->y);
            std::optional<platform::MonitorGeometry> monitor;
            auto under = pane->monitor_at(*cursor);
            if (!under) {
                pane_log()->warn("Failed to get monitor from point: {}", under.error());
            } else if (!*under) {
                pane_log()->warn("No monitor found at cursor position, trying primary monitor");
            } else {
                monitor = **under;
            }
            // A failed lookup, or no monitor under the cursor, falls back to the primary monitor.
            // If that also fails, positioning is skipped without a log line.
            if (!monitor) {
                auto primary = pane->primary_monitor();
                if (!primary || !*primary) return;
                monitor = **primary;
            }
            pane_log()->debug("Monitor: pos=({}, {}), size={}x{}, scale={}", monitor->x, monitor->y, monitor->width,
                              monitor->height, monitor->scale);
            auto position = quick_pane_position(*monitor);
            pane_log()->debug("Calculated position: ({}, {})", position.x, position.y);
            // A panel that does not exist is not moved; the check after the lambda reports it.
            if (!pane->exists()) return;
            if (auto moved = pane->set_position(position.x, position.y); !moved)
                pane_log()->warn("Failed to set window position: {}", moved.error());
        }();
    }
    // A null or not-yet-created pane gives PanelNotFound, whether or not positioning ran.
    if (!pane || !pane->exists()) return std::unexpected(std::string(kPanelNotFound));
    pane->show_and_focus();
    pane_log()->debug("Quick pane panel shown");
    return {};
}

void dismiss_quick_pane(platform::QuickPane* pane) {
    // Returns quietly for a null, missing or already hidden panel, so a second dismiss does
    // nothing.
    if (!pane || !pane->exists() || !pane->is_visible()) return;
    pane_log()->info("Dismissing quick pane window");
    pane->hide();
    pane_log()->debug("Quick pane panel dismissed");
}

std::expected<void, std::string> toggle_quick_pane(platform::QuickPane* pane) {
    pane_log()->info("Toggling quick pane window");
    // Only an existing, visible panel is hidden. Every other case, including a null pane, goes to
    // show_quick_pane, which reports the missing panel.
    if (pane && pane->exists() && pane->is_visible()) {
        dismiss_quick_pane(pane);
        return {};
    }
    return show_quick_pane(pane);
}

void register_startup_quick_pane_shortcut(const AppHandle& app, platform::Services& services) {
    // startup_quick_pane_shortcut never fails, so either the saved shortcut or the default is
    // always tried. A refusal is logged under the library's own target, and start-up continues.
    std::string shortcut = startup_quick_pane_shortcut(app);
    auto startup = log::target("korimel_lib");
    startup->info("Registering quick pane shortcut: {}", shortcut);
    if (auto registered = register_quick_pane_shortcut(services, shortcut); !registered)
        startup->error("{}; starting without a quick pane shortcut", registered.error());
}

}  // namespace korimel

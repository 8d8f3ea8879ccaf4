#include "shell/grants.hpp"

#include <fmt/format.h>

#include <span>

namespace korimel::shell {

namespace {

using Names = std::span<const std::string_view>;

// Granted to both windows.
constexpr std::string_view kBasicSet[] = {
    // the application
    "app.name", "app.version", "app.identifier", "app.bundle_type", "app.supports_multiple_windows",
    "app.register_listener", "app.remove_listener",
    // events
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // images
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // menus
    "menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at", "menu.items",
    "menu.get", "menu.popup", "menu.create_default", "menu.set_as_app_menu", "menu.set_as_window_menu",
    "menu.set_as_windows_menu", "menu.set_as_help_menu", "menu.text", "menu.set_text", "menu.is_enabled",
    "menu.set_enabled", "menu.is_checked", "menu.set_checked", "menu.set_accelerator", "menu.set_icon",
    // paths
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname", "path.extname",
    "path.basename", "path.is_absolute",
    // shell resources
    "resources.close",
    // tray
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_menu", "tray.set_tooltip",
    "tray.set_title", "tray.set_visible", "tray.set_temp_dir_path", "tray.set_icon_as_template",
    "tray.set_show_menu_on_left_click",
    // web view and window information
    "webview.get_all_webviews", "webview.position", "webview.size", "window.get_all_windows",
    "window.scale_factor", "window.inner_position", "window.outer_position", "window.inner_size",
    "window.outer_size", "window.current_monitor", "window.primary_monitor", "window.monitor_from_point",
    "window.available_monitors", "window.cursor_position", "window.theme", "window.title",
    "window.is_fullscreen", "window.is_minimized", "window.is_maximized", "window.is_focused",
    "window.is_decorated", "window.is_resizable", "window.is_maximizable", "window.is_minimizable",
    "window.is_closable", "window.is_visible", "window.is_enabled", "window.is_always_on_top",
};

constexpr std::string_view kMainOnly[] = {
    "window.is_fullscreen", "window.is_maximized", "window.close", "window.minimize", "window.maximize",
    "window.toggle_maximize", "window.start_dragging", "window.set_fullscreen",
    "os.arch", "os.exe_extension", "os.family", "os.locale", "os.os_type", "os.platform", "os.version",
    "os.hostname",
    "log.log",
    "window_state.filename", "window_state.restore_state", "window_state.save_window_state",
};

constexpr std::string_view kQuickPaneOnly[] = {
    "window.show", "window.hide", "window.set_focus", "window.is_visible",
};

std::set<std::string, std::less<>> with_prefix(Names a, Names b) {
    std::set<std::string, std::less<>> out;
    for (Names names : {a, b})
        for (auto name : names) out.insert(fmt::format("{}{}", kBuiltinPrefix, name));
    return out;
}

}  // namespace

bool is_builtin(std::string_view name) { return name.starts_with(kBuiltinPrefix); }

GrantTable GrantTable::built_in() {
    GrantTable table;
    table.by_window_.emplace("main", with_prefix(kBasicSet, kMainOnly));
    table.by_window_.emplace("quick-pane", with_prefix(kBasicSet, kQuickPaneOnly));
    return table;
}

bool GrantTable::allows(std::string_view window, std::string_view operation) const {
    auto it = by_window_.find(std::string(window));
    return it != by_window_.end() && it->second.contains(operation);
}

const std::set<std::string, std::less<>>& GrantTable::granted(std::string_view window) const {
    static const std::set<std::string, std::less<>> none;
    auto it = by_window_.find(std::string(window));
    return it == by_window_.end() ? none : it->second;
}

std::string refusal_text(std::string_view window, std::string_view operation) {
    return fmt::format("{} not allowed on window \"{}\": no grant for it", operation, window);
}

}  // namespace korimel::shell

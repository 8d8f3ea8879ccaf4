// What the shell's built-in operations reach: the calling window and the shell around it. The
// GTK shell implements it; the table's tests substitute a fake.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_menu.hpp"

namespace korimel {
class AppHandle;
namespace runtime {
class Runtime;
}
}  // namespace korimel

namespace korimel::shell {

struct AppContext;

enum class WindowFlag { fullscreen, maximized, minimized, focused, decorated, resizable, visible, always_on_top };
enum class WindowAction {
    close,
    minimize,
    maximize,
    toggle_maximize,
    fullscreen,
    unfullscreen,
    start_dragging,
    show,
    hide,
    focus
};

// The edge or corner of a window that a resize drag moves.
enum class ResizeEdge { north, south, east, west, north_east, north_west, south_east, south_west };

// Logical pixels, as the windowing system reports them.
struct LogicalSize {
    int width = 0, height = 0;
};
struct LogicalPoint {
    int x = 0, y = 0;
};
// Where a pop-up menu opens: at a point of the page, spreading from it in the page's reading
// direction (leftwards when right to left, so that a menu at a row's start stays in the window).
struct MenuAnchor {
    LogicalPoint at;
    bool right_to_left = false;
};

class BuiltinHost {
public:
    virtual ~BuiltinHost() = default;

    virtual const AppContext& context() const = 0;

    // Events: to every page (held until a page is ready), or to one ready window's page.
    virtual void emit_all(const std::string& event, const std::string& payload_json) = 0;
    virtual void emit_to(std::string_view window, const std::string& event, const std::string& payload_json) = 0;
    virtual std::vector<std::string> window_labels() const = 0;

    // The calling window.
    virtual std::string window_label() const = 0;
    virtual std::string window_title() const = 0;
    virtual bool window_is(WindowFlag flag) const = 0;
    virtual int scale_factor() const = 0;
    virtual LogicalSize window_size() const = 0;
    virtual LogicalPoint window_position() const = 0;
    virtual bool prefers_dark_theme() const = 0;
    virtual void window_do(WindowAction action) = 0;
    // Starts a resize drag of the window from `edge` with the pointer's first button, which the
    // page holds down; the window system follows the pointer from there.
    virtual void window_begin_resize(ResizeEdge edge) = 0;

    // The application menu: replaces the last one (and its accelerators on the main window);
    // opened at a point of the calling window's page, false while there is none.
    virtual void set_app_menu(AppMenu menu) = 0;
    virtual bool popup_app_menu(MenuAnchor at) = 0;
    // A pop-up menu at a point of the calling window's page; `chosen` is called once, with the
    // chosen item's id or, when the menu closes without a choice, an empty text. False when it
    // cannot be shown (then `chosen` is not called).
    virtual bool popup_menu(PopupMenu menu, MenuAnchor at, std::function<void(std::string)> chosen) = 0;
    // The saved window state.
    virtual std::expected<void, std::string> save_window_states() = 0;
    virtual void restore_window_state() = 0;

    // The end-to-end tests' operations: a drop on "main", a channel fed from the runtime.
    virtual void files_dragging(std::size_t count) = 0;
    virtual void files_dropped(const std::vector<std::filesystem::path>& paths) = 0;
    virtual std::shared_ptr<AppHandle> app() const = 0;
    virtual runtime::Runtime* runtime() const = 0;
};

}  // namespace korimel::shell

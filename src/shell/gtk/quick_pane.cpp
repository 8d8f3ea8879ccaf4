#include "shell/gtk/quick_pane.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>

#include "korimel/quick_pane/quick_pane.hpp"
#include "runtime/log.hpp"
#include "shell/gtk/global_shortcut.hpp"
#include "shell/gtk/shell.hpp"

namespace korimel::shell {

namespace {

// GDK on X11 speaks in logical pixels with one scale for the whole screen; the panel's
// arithmetic is in physical pixels.
int screen_scale() {
    GdkScreen* screen = gdk_screen_get_default();
    GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
    return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

platform::MonitorGeometry physical(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return {area.x * scale, area.y * scale, static_cast<std::uint32_t>(std::max(0, area.width * scale)),
            static_cast<std::uint32_t>(std::max(0, area.height * scale)), static_cast<double>(scale)};
}

class GtkQuickPane final : public platform::QuickPane {
public:
    explicit GtkQuickPane(Shell& shell) : shell_(shell) {}

    bool exists() const override { return panel() != nullptr; }

    bool is_visible() const override {
        GtkWindow* w = panel();
        return w && gtk_widget_get_visible(GTK_WIDGET(w));
    }

    void show_and_focus() override {
        GtkWindow* w = panel();
        if (!w) return;
        // Shown first, so that the window manager already manages the window when the request
        // for the keyboard arrives (it does not focus a utility window on its own when mapped).
        // The request carries the time of the shortcut's key press: one without a time that is
        // recent enough is refused by a window manager that guards against stolen focus.
        gtk_widget_show(GTK_WIDGET(w));
        std::uint32_t time = shortcut_press_time();
        gtk_window_present_with_time(w, time != 0 ? time : gtk_get_current_event_time());
    }

    void hide() override {
        if (GtkWindow* w = panel()) gtk_widget_hide(GTK_WIDGET(w));
    }

    std::expected<void, std::string> set_position(std::int32_t x, std::int32_t y) override {
        GtkWindow* w = panel();
        if (!w) return std::unexpected(std::string("the panel window is gone"));
        int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
        gtk_window_set_position(w, GTK_WIN_POS_NONE);
        gtk_window_move(w, x / scale, y / scale);
        return {};
    }

    std::expected<platform::ScreenPoint, std::string> cursor_position() const override {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return std::unexpected(std::string("no pointing device"));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        int scale = screen_scale();
        return platform::ScreenPoint{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
    }

    std::expected<std::optional<platform::MonitorGeometry>, std::string> monitor_at(
        platform::ScreenPoint point) const override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::unexpected(std::string("no display"));
        int scale = screen_scale();
        int x = static_cast<int>(std::floor(point.x / scale)), y = static_cast<int>(std::floor(point.y / scale));
        // GDK answers the nearest monitor for a point outside them all; only a containing one counts.
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            if (x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height)
                return physical(monitor);
        }
        return std::optional<platform::MonitorGeometry>{};
    }

    std::expected<std::optional<platform::MonitorGeometry>, std::string> primary_monitor() const override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::unexpected(std::string("no display"));
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) return std::optional<platform::MonitorGeometry>{};
        return physical(monitor);
    }

private:
    GtkWindow* panel() const {
        PageWindow* w = shell_.window(kQuickPaneLabel);
        return w ? w->window : nullptr;
    }

    Shell& shell_;
};

}  // namespace

std::shared_ptr<platform::QuickPane> make_quick_pane(Shell& shell) { return std::make_shared<GtkQuickPane>(shell); }

std::expected<void, std::string> create_quick_pane_panel(Shell& shell) {
    auto log = log::target(kQuickPaneLog);
    log->debug("Creating quick pane window");
    PageWindowOptions options;
    options.label = std::string(kQuickPaneLabel);
    options.page = std::string(kQuickPanePage);
    options.title = std::string(kQuickPaneTitle);
    options.width = kQuickPaneWidth;
    options.height = kQuickPaneHeight;
    options.fixed_size = true;
    options.centre = true;
    options.decorations = false;
    options.transparent = true;
    options.resizable = false;
    options.visible = false;
    options.utility = true;  // keep-above, skip taskbar and pager
    options.accepts_drops = false;
    PageWindow* panel = shell.create_page_window(options);
    if (!panel)
        return std::unexpected(std::string("Failed to create quick pane panel: a window labelled quick-pane exists"));
    gtk_window_stick(panel->window);  // on every workspace
    log->info("Quick pane window created (hidden)");
    return {};
}

ShellSteps quick_pane_steps() {
    ShellSteps steps;
    // Register the global-shortcut facility, read the saved shortcut and register it, then
    // create the hidden panel. A failing panel is logged and start-up goes on.
    steps.startup.push_back(
        {.name = "set up the quick pane", .run = [](Shell& shell) -> std::expected<void, std::string> {
             auto& services = *shell.services();
             // The facility: key grabs on the X display.
             services.global_shortcut = make_global_shortcuts();
             services.quick_pane = make_quick_pane(shell);
             register_startup_quick_pane_shortcut(*shell.handle(), services);
             if (auto created = create_quick_pane_panel(shell); !created)
                 log::target("korimel_lib")->error("Failed to create quick pane: {}", created.error());
             return {};
         }});
    steps.exit.push_back({.name = "hide the quick pane", .run = [](Shell& shell) -> std::expected<void, std::string> {
                              if (auto pane = shell.services()->quick_pane; pane && pane->exists()) pane->hide();
                              return {};
                          }});
    steps.exit.push_back(
        {.name = "unregister global shortcuts", .run = [](Shell& shell) -> std::expected<void, std::string> {
             if (auto shortcuts = shell.services()->global_shortcut) return shortcuts->unregister_all();
             return {};
         }});
    return steps;
}

}  // namespace korimel::shell

/*
 * Weak default definitions of the shell's start-up and exit steps: the quick-entry panel is
 * created hidden from fixed options and hidden again at exit, and unregistering shortcuts succeeds
 * with nothing to do.
 */
#include "shell/hooks.hpp"

#include "runtime/log.hpp"
#include "shell/shell.hpp"

namespace korimel::shell::hooks {

// Stand-in until the quick-entry panel's own setup exists: the hidden panel window only, with
// no global shortcut.
__attribute__((weak)) std::expected<void, std::string> setup_quick_pane(Shell& shell) {
    PageWindowOptions options;
    options.label = "quick-pane";
    options.page = "quick-pane.html";
    options.title = "Quick Entry";
    options.width = 500;
    options.height = 72;
    options.fixed_size = true;
    options.centre = true;
    options.decorations = false;
    options.transparent = true;
    options.resizable = false;
    options.visible = false;
    options.utility = true;
    // A null window is logged as a duplicate label, yet the step still answers success, so a
    // failing panel never fails setup.
    if (!shell.create_page_window(options))
        log::target("korimel_lib")->error("Failed to create quick pane: {}", "a window labelled quick-pane exists");
    return {};
}

__attribute__((weak)) void hide_quick_pane(Shell& shell) {
    // Does nothing when no window has this label, so it can run at exit whether or not the panel
    // was made.
    if (PageWindow* panel = shell.window("quick-pane")) gtk_widget_hide(GTK_WIDGET(panel->window));
}

__attribute__((weak)) std::expected<void, std::string> unregister_global_shortcuts(Shell&) { return {}; }

}  // namespace korimel::shell::hooks

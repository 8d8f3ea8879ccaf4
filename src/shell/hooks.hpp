// Steps of start-up and exit that other areas fill in. Each has a stand-in definition (weak)
// that does nothing, so the shell runs before those areas exist; defining the function in a
// source file of src/shell replaces the stand-in.
#pragma once

#include <expected>
#include <string>

namespace korimel::shell {
class Shell;

namespace hooks {

// Setup steps 2 to 5: register the global-shortcut facility (its failure fails setup), read
// the saved shortcut, register it, and create the hidden quick-entry panel with
// Shell::create_page_window (label "quick-pane", page "quick-pane.html", title "Quick Entry",
// 500 × 72, utility, fixed size, hidden). A failing panel is logged and start-up goes on.
std::expected<void, std::string> setup_quick_pane(Shell& shell);

// Exit: hide the quick-entry panel when it exists.
void hide_quick_pane(Shell& shell);

// Exit: unregister every global shortcut of the program.
std::expected<void, std::string> unregister_global_shortcuts(Shell& shell);

}  // namespace hooks
}  // namespace korimel::shell

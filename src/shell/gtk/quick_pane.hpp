// The quick-entry panel as a window of the shell: a small utility window that floats above the
// others on every workspace, hidden until its shortcut or a command shows it.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/quick_pane.hpp"
#include "shell/gtk/shell.hpp"

namespace korimel::shell {

// The panel and the screen queries it is placed by. The window itself comes with
// create_quick_pane_panel; until then (or after that failed) the panel does not exist.
std::shared_ptr<platform::QuickPane> make_quick_pane(Shell& shell);

// Builds the hidden panel window. "Failed to create quick pane panel: {}" on failure.
std::expected<void, std::string> create_quick_pane_panel(Shell& shell);

// The panel's part of start-up (its shortcut and window) and of exit (hide it, give the
// shortcuts back).
ShellSteps quick_pane_steps();

}  // namespace korimel::shell

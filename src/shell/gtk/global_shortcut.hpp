// The global-shortcut facility on X11 key grabs (keybinder).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/global_shortcut.hpp"

namespace korimel::shell {

// Registration and unregistration run on the main thread (inline when the caller is on it).
// Without an X11 display (a Wayland session) every registration fails with a text saying so.
std::shared_ptr<platform::GlobalShortcut> make_global_shortcuts();

// The X server time of the key press whose handler is running, 0 outside one. A window shown
// from the handler is presented with it: a window manager hands the keyboard only to a window
// whose activation is as recent as the user's last input.
std::uint32_t shortcut_press_time();

}  // namespace korimel::shell

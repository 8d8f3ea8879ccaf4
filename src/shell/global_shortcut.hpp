// The global-shortcut facility on X11 key grabs (keybinder).
#pragma once

#include <memory>

#include "platform/global_shortcut.hpp"

namespace korimel::shell {

// Registration and unregistration run on the main thread (inline when the caller is on it).
// Without an X11 display (a Wayland session) every registration fails with a text saying so.
std::shared_ptr<platform::GlobalShortcut> make_global_shortcuts();

}  // namespace korimel::shell

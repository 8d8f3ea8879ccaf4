// GTK, GLib and WebKit call into the shell from C: an exception must never unwind through
// them. Each callback's body runs guarded; a failure is logged.
#pragma once

#include <exception>
#include <string_view>

#include "runtime/log.hpp"

namespace korimel::shell {

template <class F>
void guarded(std::string_view what, F&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        log::target("korimel_lib")->error("{} failed: {}", what, e.what());
    } catch (...) {
        log::target("korimel_lib")->error("{} failed", what);
    }
}

}  // namespace korimel::shell

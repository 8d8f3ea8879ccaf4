// The fatal-error hook: an uncaught exception or a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
// SIGILL) is written to the log at error level under `korimel_lib` before the process goes the
// way it would have gone without the hook (the previous terminate handler or signal action).
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace korimel::log {

// "panicked at file:line:column:\nmessage"; without a message the text ends after the place.
// An unknown place reads "<unknown>".
std::string fatal_error_text(const std::optional<std::source_location>& where,
                             const std::optional<std::string>& message);

// Flushes every sink, then writes one fatal record straight to the log file and standard output
// (once per process: a second one, such as the abort that follows an uncaught exception, is not
// written again). A fatal signal writes its record with async-signal-safe calls only.
void log_fatal_error(const std::optional<std::source_location>& where, const std::optional<std::string>& message);

// Installs the hook, keeping the terminate handler and signal actions in force. Call once, first.
void install_fatal_error_hook();

}  // namespace korimel::log

#include "runtime/fatal.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "runtime/log.hpp"

namespace korimel::log {

namespace {

constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::atomic<bool> g_fatal_logged{false};
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[kFatalSignals.size()];

std::optional<std::string> current_exception_message() {
    auto error = std::current_exception();
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("unknown exception");
    }
}

[[noreturn]] void on_terminate() {
    log_fatal_error(std::nullopt, current_exception_message());
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void on_fatal_signal(int signal) {
    // NOTE: logging is not async-signal-safe; a process that is going down anyway takes the
    // chance of one line over dying silently. The flag keeps a second fault from looping.
    const char* name = sigabbrev_np(signal);
    log_fatal_error(std::nullopt, fmt::format("fatal signal SIG{}", name ? name : "?"));
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signal) {
            sigaction(signal, &g_previous_actions[i], nullptr);
            break;
        }
    }
    // The previous action runs as the signal is delivered again (at once: it is not blocked
    // once this handler returns; a hardware fault also repeats on return).
    raise(signal);
}

}  // namespace

std::string fatal_error_text(const std::optional<std::source_location>& where,
                             const std::optional<std::string>& message) {
    std::string place = where ? fmt::format("{}:{}:{}", where->file_name(), where->line(), where->column())
                              : std::string("<unknown>");
    if (!message) return "panicked at " + place;
    return fmt::format("panicked at {}:\n{}", place, *message);
}

void log_fatal_error(const std::optional<std::source_location>& where, const std::optional<std::string>& message) {
    if (g_fatal_logged.exchange(true)) return;
    try {
        target("korimel_lib")->error(fatal_error_text(where, message));
        flush_all();
    } catch (...) {
        // The hook must never add a failure of its own on the way down.
    }
}

void install_fatal_error_hook() {
    g_previous_terminate = std::set_terminate(on_terminate);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER;
        sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
    }
}

}  // namespace korimel::log

#include "runtime/fatal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string_view>

#include <unistd.h>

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

// A record built in a fixed buffer with nothing but arithmetic, so the signal handler can use it:
// no allocation, no lock, no locale.
class RecordBuffer {
public:
    void text(std::string_view t) {
        std::size_t n = std::min(t.size(), sizeof buffer_ - size_);
        std::memcpy(buffer_ + size_, t.data(), n);
        size_ += n;
    }
    void number(long value, int digits) {
        char d[20];
        for (int i = digits - 1; i >= 0; --i, value /= 10) d[i] = static_cast<char>('0' + value % 10);
        text({d, static_cast<std::size_t>(digits)});
    }
    // "[YYYY-MM-DD][HH:MM:SS]" in UTC from the real-time clock.
    void utc_now() {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        long days = now.tv_sec / 86400, seconds = now.tv_sec % 86400;
        // Civil date from days since 1970-01-01 (the proleptic Gregorian calendar).
        long z = days + 719468, era = z / 146097, doe = z - era * 146097;
        long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
        long year = yoe + era * 400 + (month <= 2);
        text("[");
        number(year, 4), text("-"), number(month, 2), text("-"), number(day, 2);
        text("][");
        number(seconds / 3600, 2), text(":"), number(seconds / 60 % 60, 2), text(":"), number(seconds % 60, 2);
        text("]");
    }
    std::string_view view() const { return {buffer_, size_}; }
    void write_to(int fd) const {
        std::size_t done = 0;
        while (done < size_) {
            ssize_t n = ::write(fd, buffer_ + done, size_ - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    char buffer_[4096];
    std::size_t size_ = 0;
};

// The fatal record, written past every logging lock: to the log file through the descriptor
// opened in advance, and to standard output.
void write_fatal_record(std::string_view message) {
    RecordBuffer record;
    record.utc_now();
    record.text("[korimel_lib][ERROR] ");
    record.text(message);
    record.text("\n");
    if (int fd = fatal_record_fd(); fd >= 0) record.write_to(fd);
    record.write_to(STDOUT_FILENO);
}

std::string_view signal_name(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        default: return "SIG?";
    }
}

[[noreturn]] void on_terminate() {
    log_fatal_error(std::nullopt, current_exception_message());
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void on_fatal_signal(int signal) {
    // Only async-signal-safe calls here: the signal may have arrived while a logging lock or the
    // allocator's was held. The flag keeps a second fault from looping.
    if (!g_fatal_logged.exchange(true)) {
        RecordBuffer message;
        message.text("panicked at <unknown>:\nfatal signal ");
        message.text(signal_name(signal));
        write_fatal_record(message.view());
    }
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
    std::string place =
        where ? fmt::format("{}:{}:{}", where->file_name(), where->line(), where->column()) : std::string("<unknown>");
    if (!message) return "panicked at " + place;
    return fmt::format("panicked at {}:\n{}", place, *message);
}

void log_fatal_error(const std::optional<std::source_location>& where, const std::optional<std::string>& message) {
    if (g_fatal_logged.exchange(true)) return;
    try {
        // What the loggers still hold goes first, so the fatal record is the file's last.
        flush_all();
        write_fatal_record(fatal_error_text(where, message));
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

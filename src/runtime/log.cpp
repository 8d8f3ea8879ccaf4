#include "runtime/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace korimel::log {

namespace {

// The level as the log lines spell it: INFO, WARN, ERROR, DEBUG, TRACE.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// The message with every control character written as an escape ("\\n", "\\x1b"), so a text
// from a page, the service or the executor can never start a record of its own or drive a terminal.
class EscapedMessageFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        escape_controls(std::string_view(msg.payload.data(), msg.payload.size()), dest);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<EscapedMessageFlag>(); }
};

// Standard output without a flush per record (a flush is a system call on the logging thread):
// the flusher below writes it out shortly after, and warnings and errors go out at once.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    void flush_() override { std::fflush(stdout); }
};

// Flushes every sink a short moment after a record arrives, so records reach the file and the
// console soon without a flush per record. Sleeps without a deadline while nothing was logged.
class Flusher {
public:
    static Flusher& instance() {
        static Flusher* flusher = new Flusher;  // never destroyed: loggers may log during exit
        return *flusher;
    }
    void poke() {
        {
            std::lock_guard lock(mutex_);
            if (pending_) return;
            pending_ = true;
        }
        wake_.notify_one();
    }

private:
    Flusher() : thread_([this] { run(); }) {
        thread_.detach();
        // The loggers and sinks are static objects that exit destroys: from then on nothing may
        // touch them. Registered after the logger registry was made, so this runs before it goes.
        std::atexit([] { instance().close(); });
    }
    void close() {
        std::lock_guard flushing(flush_mutex_);
        closed_ = true;
        flush_all();
    }
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return pending_; });
            lock.unlock();
            std::this_thread::sleep_for(kFlushDelay);
            lock.lock();
            pending_ = false;
            lock.unlock();
            {
                std::lock_guard flushing(flush_mutex_);
                if (closed_) return;
                flush_all();
            }
            lock.lock();
        }
    }
    static constexpr std::chrono::milliseconds kFlushDelay{200};
    std::mutex flush_mutex_;
    bool closed_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    std::thread thread_;
};

// Writes nothing: tells the flusher that a record went out.
class FlushSoonSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg&) override { Flusher::instance().poke(); }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

std::atomic<int> g_fatal_fd{-1};

// NOTE: a logger's sink list is read without a lock by every thread that logs through it, so it is
// never changed once the logger exists. The sinks that come later (the log file, the shell's)
// join `later`, one sink of every logger that takes and drops sinks under its own lock.
struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> later;
    spdlog::sink_ptr file_sink;
    std::optional<std::filesystem::path> dir;
};
Registry& registry() {
    static Registry r;
    return r;
}

void ensure_console(Registry& r) {
    if (!r.sinks.empty()) return;
    auto sink = std::make_shared<ConsoleSink>();
    sink->set_formatter(line_formatter());
    r.sinks.push_back(sink);
    r.later = std::make_shared<spdlog::sinks::dist_sink_mt>();
    r.sinks.push_back(r.later);
    r.sinks.push_back(std::make_shared<FlushSoonSink>());
}

}  // namespace

void escape_controls(std::string_view text, spdlog::memory_buf_t& dest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f) continue;
        dest.append(text.data() + start, text.data() + i);
        start = i + 1;
        char escape[4] = {'\\', 0, 0, 0};
        std::size_t length = 2;
        switch (c) {
            case '\n': escape[1] = 'n'; break;
            case '\r': escape[1] = 'r'; break;
            case '\t': escape[1] = 't'; break;
            default:
                escape[1] = 'x';
                escape[2] = kHex[c >> 4];
                escape[3] = kHex[c & 0xf];
                length = 4;
        }
        dest.append(escape, escape + length);
    }
    dest.append(text.data() + start, text.data() + text.size());
}

std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return "TRACE";
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        case spdlog::level::err: return "ERROR";
        case spdlog::level::critical: return "ERROR";
        default: return "OFF";
    }
}

std::unique_ptr<spdlog::formatter> line_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<LevelFlag>('*').add_flag<EscapedMessageFlag>('&').set_pattern(
        "[%Y-%m-%d][%H:%M:%S][%n][%*] %&");
    return formatter;
}

void init_console() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ensure_console(r);
}

std::shared_ptr<spdlog::logger> target(std::string_view name) {
    std::string key(name);
    if (auto existing = spdlog::get(key)) return existing;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto existing = spdlog::get(key)) return existing;
    ensure_console(r);
    auto logger = std::make_shared<spdlog::logger>(key, r.sinks.begin(), r.sinks.end());
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::warn);
    spdlog::register_logger(logger);
    return logger;
}

bool init_file(const std::filesystem::path& dir, std::string_view file_name) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    spdlog::sink_ptr sink;
    try {
        // Zero kept files: past the limit the file is emptied and written afresh.
        sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / file_name).string(), kMaxFileBytes, 0);
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
    sink->set_formatter(line_formatter());
    // The fatal-error hook writes to the same file through a descriptor of its own, opened now:
    // in a signal handler only plain write calls are safe. The sink empties the file in place
    // when it rotates, so an appending descriptor keeps writing at its end.
    int fd = ::open((dir / file_name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        int old = g_fatal_fd.exchange(fd);
        if (old >= 0) ::close(old);
    }

    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ensure_console(r);
    if (auto previous = std::exchange(r.file_sink, sink)) r.later->remove_sink(previous);
    r.later->add_sink(sink);
    r.dir = dir;
    return true;
}

void add_sink(spdlog::sink_ptr sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ensure_console(r);
    r.later->add_sink(std::move(sink));
}

std::optional<std::filesystem::path> log_dir() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.dir;
}

int fatal_record_fd() { return g_fatal_fd.load(); }

void flush_all() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
}

}  // namespace korimel::log

#include "runtime/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <mutex>
#include <system_error>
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

struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    spdlog::sink_ptr file_sink;
    std::optional<std::filesystem::path> dir;
};
Registry& registry() {
    static Registry r;
    return r;
}

void ensure_console(Registry& r) {
    if (!r.sinks.empty()) return;
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    sink->set_formatter(line_formatter());
    r.sinks.push_back(sink);
}

}  // namespace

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
    formatter->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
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

    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ensure_console(r);
    auto previous = std::exchange(r.file_sink, sink);
    if (previous) std::erase(r.sinks, previous);
    r.sinks.push_back(sink);
    r.dir = dir;
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
        auto& sinks = l->sinks();
        if (previous) std::erase(sinks, previous);
        sinks.push_back(sink);
    });
    return true;
}

void add_sink(spdlog::sink_ptr sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ensure_console(r);
    r.sinks.push_back(sink);
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->sinks().push_back(sink); });
}

std::optional<std::filesystem::path> log_dir() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.dir;
}

void flush_all() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
}

}  // namespace korimel::log

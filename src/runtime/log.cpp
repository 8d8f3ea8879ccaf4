#include "runtime/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>
#include <vector>

namespace korimel::log {

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    std::optional<std::filesystem::path> dir;
};
Registry& registry() {
    static Registry r;
    return r;
}
constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";

void ensure_console(Registry& r) {
    if (!r.sinks.empty()) return;
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
    r.sinks.push_back(sink);
}
}  // namespace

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

bool init_file(const std::filesystem::path&, std::string_view) { return false; }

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

}  // namespace korimel::log

// Stand-ins for the shell and the platform services, and a record of log lines.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "korimel/app_handle.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/quick_pane.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"

namespace fakes {

// A shell with no pages: emitted events are dropped, the data folder is the one given, log and
// resource folders are always absent, and any channel request fails.
class App : public korimel::AppHandle {
public:
    explicit App(std::optional<std::filesystem::path> data) : data_(std::move(data)) {}
    void emit(std::string_view, const nlohmann::ordered_json&) override {}
    // The work runs at once on the calling thread, so anything posted to the main thread has
    // finished before this returns.
    void post_to_main(std::function<void()> fn) override { fn(); }
    std::expected<std::shared_ptr<korimel::Channel>, std::string> channel(std::string_view,
                                                                          const nlohmann::json&) override {
        return std::unexpected(std::string("no channels here"));
    }
    void request_exit(int) override {}
    std::optional<std::filesystem::path> data_dir() const override { return data_; }
    std::optional<std::filesystem::path> log_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }

private:
    std::optional<std::filesystem::path> data_;
};

// A fresh folder under the system's temporary folder, removed with the fixture.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the six trailing X characters in place and creates the folder, which is
        // why it needs the writable buffer from data() rather than a temporary.
        std::string pattern = (std::filesystem::temp_directory_path() / "korimel-prefs-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing; a folder that cannot be
        // removed is left behind silently.
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, std::string_view text) {
    // Opening truncates any existing file, so the text replaces the old contents.
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Every record written from its creation on, as "[level] message".
class LogRecord {
public:
    // The ring buffer keeps only the last 4096 formatted lines, so older ones drop out of lines()
    // and has().
    LogRecord() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)) {
        sink_->set_pattern("[%l] %v");
        korimel::log::add_sink(sink_);
    }
    // The sink is switched off rather than taken out of the log, so it records nothing once the
    // fixture ends.
    ~LogRecord() { sink_->set_level(spdlog::level::off); }
    std::vector<std::string> lines() const { return sink_->last_formatted(); }
    // Matches a substring of each line, so a message is found whatever its "[level] " prefix.
    bool has(std::string_view line) const {
        for (auto& l : lines())
            if (l.find(line) != std::string::npos) return true;
        return false;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Runs an asynchronous command body to its answer.
inline korimel::commands::Answer run(korimel::runtime::Runtime& rt, asio::awaitable<korimel::commands::Answer> body) {
    // get() blocks until the body finishes and rethrows its exception, so some thread must be
    // running the runtime's executor or this waits forever.
    return asio::co_spawn(rt.executor(), std::move(body), asio::use_future).get();
}

class Shortcuts : public korimel::platform::GlobalShortcut {
public:
    std::map<std::string, Handler> bound;  // grab text -> handler
    std::optional<std::string> refuse_reason;
    int unregister_all_calls = 0;

    std::expected<void, std::string> register_shortcut(const korimel::platform::Accelerator& a, Handler h) override {
        // While refuse_reason is set, every registration fails with that text and nothing is
        // bound.
        if (refuse_reason) return std::unexpected(*refuse_reason);
        // Registering the same grab text again replaces the earlier handler.
        bound[a.grab_text()] = std::move(h);
        return {};
    }
    std::expected<void, std::string> unregister(const korimel::platform::Accelerator& a) override {
        // Unregistering a grab that is not bound fails with "not bound".
        if (!bound.erase(a.grab_text())) return std::unexpected(std::string("not bound"));
        return {};
    }
    std::expected<void, std::string> unregister_all() override {
        ++unregister_all_calls;
        bound.clear();
        return {};
    }
    // Pressing a grab that is not bound throws std::out_of_range from map::at.
    void press(const std::string& grab) { bound.at(grab)(); }
};

class Pane : public korimel::platform::QuickPane {
public:
    // Only exists() reads this; the other methods work whether or not the pane was created.
    bool created = true;
    bool visible = false;
    std::optional<std::pair<int, int>> position;
    korimel::platform::ScreenPoint cursor{100, 100};
    std::optional<korimel::platform::MonitorGeometry> under_cursor =
        korimel::platform::MonitorGeometry{0, 0, 1920, 1080, 1.0};
    std::optional<korimel::platform::MonitorGeometry> primary =
        korimel::platform::MonitorGeometry{0, 0, 1920, 1080, 1.0};

    bool exists() const override { return created; }
    bool is_visible() const override { return visible; }
    void show_and_focus() override { visible = true; }
    void hide() override { visible = false; }
    // Records the last position asked for and never fails.
    std::expected<void, std::string> set_position(std::int32_t x, std::int32_t y) override {
        position = {x, y};
        return {};
    }
    std::expected<korimel::platform::ScreenPoint, std::string> cursor_position() const override { return cursor; }
    // Ignores the point asked about and answers under_cursor; setting it to nullopt means no
    // monitor is found.
    std::expected<std::optional<korimel::platform::MonitorGeometry>, std::string> monitor_at(
        korimel::platform::ScreenPoint) const override {
        return under_cursor;
    }
    std::expected<std::optional<korimel::platform::MonitorGeometry>, std::string> primary_monitor() const override {
        return primary;
    }
};

}  // namespace fakes

// What the domain and the commands need of the window shell. The GTK shell implements it;
// tests substitute a fake, so the domain runs headless.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korimel {

// The refusal of a file command when the shell knows no application data folder.
inline constexpr std::string_view kNoAppDataDirectory =
    "Failed to get app data directory: no data folder is known for this user";

// A page channel: the page allocated it and passed its id as a command argument. Messages are
// delivered to the page in the order sent.
class Channel {
public:
    virtual ~Channel() = default;
    // Thread-safe. False once the page no longer listens (it reloaded or closed).
    virtual bool send(const nlohmann::ordered_json& message) = 0;

    // Back-pressure, for a sender that can hold its source: true while more waits for the page
    // than it should hold.
    virtual bool crowded() const { return false; }
    // Calls `fn` once, from any thread, when the channel has room again or the page is gone; at
    // once when that holds now.
    virtual void on_room(std::function<void()> fn) { fn(); }
    // Calls `fn` once, from any thread, when everything sent so far reached the page or the page
    // is gone; at once when that holds now.
    virtual void on_drained(std::function<void()> fn) { fn(); }
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Emits `event` ("korimel://…") with `payload` to every page. Thread-safe; fire and forget.
    virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

    // Runs `fn` on the main (GTK) thread. Thread-safe; fire and forget.
    virtual void post_to_main(std::function<void()> fn) = 0;

    // Opens the channel that the page of `window` passed as a command argument.
    virtual std::expected<std::shared_ptr<Channel>, std::string> channel(std::string_view window,
                                                                         const nlohmann::json& argument) = 0;

    // Ends the event loop with `code`; the exit clean-up runs as the loop ends.
    virtual void request_exit(int code) = 0;

    // Ends the event loop like request_exit(0), then runs `executable` in this process's place
    // with the same arguments. A shell that cannot restart only exits.
    virtual void request_restart(const std::filesystem::path& executable) {
        (void)executable;
        request_exit(0);
    }

    // Folders the shell knows: application data, logs, bundled resources.
    virtual std::optional<std::filesystem::path> data_dir() const = 0;
    virtual std::optional<std::filesystem::path> log_dir() const = 0;
    virtual std::optional<std::filesystem::path> resource_dir() const = 0;
};

}  // namespace korimel

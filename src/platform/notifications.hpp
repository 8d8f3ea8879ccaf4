// Native notifications through the desktop's notification server.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korimel::platform {

class Notifications {
public:
    using Outcome = std::expected<void, std::string>;
    // Called once, from any thread.
    using Done = std::function<void(Outcome)>;

    virtual ~Notifications() = default;
    // Queues one notification and returns at once; `done` learns whether the server took it or
    // refused. A notification not yet handed over at `give_up` is dropped (its caller has
    // answered by then) and never reaches the server.
    virtual void show(std::string_view title, std::optional<std::string_view> body,
                      std::chrono::steady_clock::time_point give_up, Done done) = 0;
};

// libnotify on the session bus, attributed to `app_name` and the desktop entry `desktop_id`.
// One thread of its own ("notification") makes every call into the library.
std::shared_ptr<Notifications> make_desktop_notifications(std::string app_name, std::string desktop_id);

// Title and body escaped for a server that reads markup; untouched for one that does not.
std::string notification_text(std::string_view text, bool server_reads_markup);

}  // namespace korimel::platform

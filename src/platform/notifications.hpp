// Native notifications through the desktop's notification server.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korimel::platform {

class Notifications {
public:
    virtual ~Notifications() = default;
    // Hands one notification to the server. Blocks until the server has taken it or refused.
    virtual std::expected<void, std::string> show(std::string_view title, std::optional<std::string_view> body) = 0;
};

// libnotify on the session bus, attributed to `app_name` and the desktop entry `desktop_id`.
std::shared_ptr<Notifications> make_desktop_notifications(std::string app_name, std::string desktop_id);

// Title and body escaped for a server that reads markup; untouched for one that does not.
std::string notification_text(std::string_view text, bool server_reads_markup);

}  // namespace korimel::platform

// The floating quick-entry panel, a window of the shell, and the screen geometry used to place
// it. Every call happens on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace korimel::platform {

// Physical pixels throughout.
struct ScreenPoint {
    double x = 0;
    double y = 0;
};

struct MonitorGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

class QuickPane {
public:
    virtual ~QuickPane() = default;

    // False until the panel has been created, and for good when its creation failed.
    virtual bool exists() const = 0;
    virtual bool is_visible() const = 0;
    // Shows the panel above other windows and gives it the keyboard.
    virtual void show_and_focus() = 0;
    // Gives up the keyboard and hides the panel; it is kept, with its page, for the next showing.
    virtual void hide() = 0;
    virtual std::expected<void, std::string> set_position(std::int32_t x, std::int32_t y) = 0;

    virtual std::expected<ScreenPoint, std::string> cursor_position() const = 0;
    virtual std::expected<std::optional<MonitorGeometry>, std::string> monitor_at(ScreenPoint point) const = 0;
    virtual std::expected<std::optional<MonitorGeometry>, std::string> primary_monitor() const = 0;
};

}  // namespace korimel::platform

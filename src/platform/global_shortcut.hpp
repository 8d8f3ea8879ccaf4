// System-wide keyboard shortcuts, and the reader of the accelerator texts that name them
// ("CommandOrControl+Shift+.", and the combinations the interface records such as
// "CommandOrControl+Shift+K" or "Alt+Num5").
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace korimel::platform {

struct Accelerator {
    enum Modifier : std::uint8_t { control = 1, shift = 2, alt = 4, super = 8 };
    std::uint8_t modifiers = 0;
    std::string key;  // the X key symbol name ("period", "k", "F5", "KP_5")

    // The form the X key grabber reads: "<Control><Shift>period".
    std::string grab_text() const;
    bool operator==(const Accelerator&) const = default;
};

// Modifier and key names are matched without regard to case; "CommandOrControl" is Control here.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

class GlobalShortcut {
public:
    using Handler = std::function<void()>;  // called on the main thread for each press

    virtual ~GlobalShortcut() = default;
    virtual std::expected<void, std::string> register_shortcut(const Accelerator& accelerator, Handler on_press) = 0;
    virtual std::expected<void, std::string> unregister(const Accelerator& accelerator) = 0;
    virtual std::expected<void, std::string> unregister_all() = 0;
};

}  // namespace korimel::platform

// The desktop's light or dark preference. Desktops that follow the settings portal publish it
// as "color-scheme" in the "org.freedesktop.appearance" namespace; GTK's own dark-theme setting
// does not change with it, so the shell reads the portal and passes the preference on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace korimel::platform {

enum class ColorScheme { no_preference, dark, light };

// The portal's value: 1 prefers dark, 2 prefers light, anything else states no preference.
ColorScheme color_scheme_from_portal(std::uint32_t value);

// Reads the preference once (without blocking the caller) and then follows its changes, calling
// `changed` on the main thread each time. Where no portal answers, it is never called.
class ColorSchemeWatch {
public:
    virtual ~ColorSchemeWatch() = default;
};

std::unique_ptr<ColorSchemeWatch> watch_color_scheme(std::function<void(ColorScheme)> changed);

}  // namespace korimel::platform

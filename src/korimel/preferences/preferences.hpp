// The artist's preferences in "preferences.json" of the application data folder: the file form,
// its strict reader, and the start-up read of the quick-entry shortcut.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korimel {

class AppHandle;

inline constexpr std::string_view kPreferencesLog = "korimel_lib::commands::preferences";
inline constexpr std::string_view kPreferencesFile = "preferences.json";
// A preferences file holds a handful of short texts; anything larger is not ours.
inline constexpr std::uint64_t kPreferencesMaxBytes = 1024 * 1024;

struct AppPreferences {
    std::string theme = "dark";
    std::optional<std::string> quick_pane_shortcut;
    std::optional<std::string> language;
    bool run_notifications = true;

    bool operator==(const AppPreferences&) const = default;
};

// The four members in declaration order, every one present (null for an absent text).
nlohmann::ordered_json to_json(const AppPreferences& preferences);

// The exact file text: two-space indentation, no newline after the closing brace.
std::string preferences_file_text(const AppPreferences& preferences);

// Reads an object (keys in any order, unknown keys skipped, `theme` required) or an array of
// three or four values in declaration order. The reader's message on refusal.
std::expected<AppPreferences, std::string> app_preferences_from_json(const nlohmann::json& value);

// The file's text through the strict reader: a key given twice is refused.
std::expected<AppPreferences, std::string> parse_app_preferences(std::string_view text);

// "<data folder>/preferences.json"; creates the folder (and its parents) every time.
std::expected<std::filesystem::path, std::string> preferences_file_path(const AppHandle& app);

// The body of load_preferences, on a known path.
std::expected<AppPreferences, std::string> load_preferences_file(const std::filesystem::path& path);

// Where the preferences are written before they replace `file`.
std::filesystem::path preferences_temporary(const std::filesystem::path& file);

// The body of save_preferences from the theme check on, on a known path.
std::expected<void, std::string> save_preferences_file(const std::filesystem::path& path,
                                                       const AppPreferences& preferences);
std::expected<void, std::string> check_theme(const AppPreferences& preferences);

// The shortcut start-up registers: the saved one, else the default. Never fails.
std::string startup_quick_pane_shortcut(const AppHandle& app);
std::string startup_quick_pane_shortcut(const std::expected<std::filesystem::path, std::string>& path);

}  // namespace korimel

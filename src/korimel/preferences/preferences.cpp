/*
 * Reads, checks and writes the application's preferences file as JSON. Reading accepts an object
 * with named members or a positional array of three or four elements; each member's type is
 * checked before it is taken, so a wrong type becomes an error text rather than an exception.
 * Loading treats a file that cannot be stat'ed as absent and returns defaults, while saving goes
 * through a temporary sibling file. The theme's value is checked separately by check_theme, since
 * parsing accepts any string.
 */
#include "korimel/preferences/preferences.hpp"

#include <sys/stat.h>
#include <cerrno>

#include <fmt/format.h>

#include "korimel/app_handle.hpp"
#include "korimel/atomic_file.hpp"
#include "korimel/quick_pane/quick_pane.hpp"
#include "runtime/expected.hpp"
#include "runtime/json.hpp"
#include "runtime/log.hpp"

namespace korimel {

namespace {

constexpr std::string_view kInvalidTheme = "Invalid theme: must be 'light', 'dark', or 'system'";

auto preferences_log() { return log::target(kPreferencesLog); }

// The kinds of member the file holds. A refused file reads like a refused save_preferences
// argument: both describe the value in the reader's words.
enum class Field { text, nullable_text, boolean };

// Returns nullopt when the value has the kind asked for and otherwise a message naming the member;
// a null passes only for nullable_text, so a null theme is refused.
std::optional<std::string> read_field(const nlohmann::json& value, Field field, std::string_view name) {
    bool fits = field == Field::boolean ? value.is_boolean()
                                        : value.is_string() || (field == Field::nullable_text && value.is_null());
    if (fits) return std::nullopt;
    return fmt::format("{} for `{}`", json::invalid_type(value, field == Field::boolean ? "a boolean" : "a string"),
                       name);
}

}  // namespace

// Always writes all four members, with an absent shortcut or language as null, so a saved file is
// read back through the object branch below with every member present.
nlohmann::ordered_json to_json(const AppPreferences& p) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["theme"] = p.theme;
    out["quick_pane_shortcut"] = p.quick_pane_shortcut ? nlohmann::ordered_json(*p.quick_pane_shortcut) : nullptr;
    out["language"] = p.language ? nlohmann::ordered_json(*p.language) : nullptr;
    out["run_notifications"] = p.run_notifications;
    return out;
}

std::string preferences_file_text(const AppPreferences& preferences) { return json::pretty(to_json(preferences)); }

std::expected<AppPreferences, std::string> app_preferences_from_json(const nlohmann::json& value) {
    constexpr Field text = Field::text, nullable_text = Field::nullable_text, boolean = Field::boolean;
    AppPreferences out;
    // The array form is positional: theme, quick_pane_shortcut, language and optionally
    // run_notifications; with three elements run_notifications keeps its default. The first three
    // are all checked before any is taken, so ["dark", 5, null] fails on quick_pane_shortcut.
    if (value.is_array()) {
        if (value.size() < 3 || value.size() > 4)
            return std::unexpected(fmt::format("invalid length {}, expected 3 or 4 elements", value.size()));
        if (auto why = read_field(value[0], text, "theme")) return std::unexpected(*why);
        if (auto why = read_field(value[1], nullable_text, "quick_pane_shortcut")) return std::unexpected(*why);
        if (auto why = read_field(value[2], nullable_text, "language")) return std::unexpected(*why);
        out.theme = value[0].get<std::string>();
        out.quick_pane_shortcut = json::optional_string(value[1]);
        out.language = json::optional_string(value[2]);
        if (value.size() == 4) {
            if (auto why = read_field(value[3], boolean, "run_notifications")) return std::unexpected(*why);
            out.run_notifications = value[3].get<bool>();
        }
        return out;
    }
    if (!value.is_object()) {
        return std::unexpected(fmt::format("invalid type: {}, expected struct AppPreferences", value.type_name()));
    }
    // Only theme is required in the object form; a missing quick_pane_shortcut, language or
    // run_notifications keeps the AppPreferences default, and members with other names are
    // ignored.
    auto theme = value.find("theme");
    if (theme == value.end()) return std::unexpected(std::string("missing field `theme`"));
    if (auto why = read_field(*theme, text, "theme")) return std::unexpected(*why);
    out.theme = theme->get<std::string>();
    if (auto it = value.find("quick_pane_shortcut"); it != value.end()) {
        if (auto why = read_field(*it, nullable_text, "quick_pane_shortcut")) return std::unexpected(*why);
        out.quick_pane_shortcut = json::optional_string(*it);
    }
    if (auto it = value.find("language"); it != value.end()) {
        if (auto why = read_field(*it, nullable_text, "language")) return std::unexpected(*why);
        out.language = json::optional_string(*it);
    }
    if (auto it = value.find("run_notifications"); it != value.end()) {
        if (auto why = read_field(*it, boolean, "run_notifications")) return std::unexpected(*why);
        out.run_notifications = it->get<bool>();
    }
    return out;
}

std::expected<AppPreferences, std::string> parse_app_preferences(std::string_view text) {
    auto parsed = KO_TRY(json::parse_strict(text));
    return app_preferences_from_json(parsed);
}

// Creates the data folder when it is not there yet, so a later save into the returned path finds
// its parent; if that fails, the OS reason is returned instead of a path.
std::expected<std::filesystem::path, std::string> preferences_file_path(const AppHandle& app) {
    auto folder = app.data_dir();
    if (!folder) return std::unexpected(std::string(kNoAppDataDirectory));
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return std::unexpected(fmt::format("Failed to create app data directory: {}", files::os_reason(ec)));
    return *folder / kPreferencesFile;
}

namespace {
using files::read_utf8;

bool has_metadata(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

std::expected<AppPreferences, std::string> load_preferences_file(const std::filesystem::path& path) {
    // A failed stat counts as no file and yields defaults without reading; a file that exists but
    // cannot be read or parsed is an error, both logged and returned.
    if (!has_metadata(path)) {
        preferences_log()->info("Preferences file not found, using defaults");
        return AppPreferences{};
    }
    auto text = read_utf8(path, kPreferencesMaxBytes);
    if (!text) {
        auto message = fmt::format("Failed to read preferences file: {}", text.error().reason());
        preferences_log()->error("{}", message);
        return std::unexpected(message);
    }
    auto parsed = parse_app_preferences(*text);
    if (!parsed) {
        preferences_log()->error("Failed to parse preferences JSON: {}", parsed.error());
        return std::unexpected(fmt::format("Failed to parse preferences: {}", parsed.error()));
    }
    preferences_log()->info("Successfully loaded preferences");
    return parsed;
}

std::expected<void, std::string> check_theme(const AppPreferences& preferences) {
    const auto& theme = preferences.theme;
    if (theme == "light" || theme == "dark" || theme == "system") return {};
    return std::unexpected(std::string(kInvalidTheme));
}

// The temporary file is the target with its extension swapped, so prefs.json becomes prefs.tmp; a
// name without an extension gets .tmp added.
std::filesystem::path preferences_temporary(const std::filesystem::path& file) {
    return std::filesystem::path(file).replace_extension("tmp");
}

std::expected<void, std::string> save_preferences_file(const std::filesystem::path& path,
                                                       const AppPreferences& preferences) {
    // A failed write step is reported as a write failure; any other failed step is reported as a
    // finalize failure, with a separate warning when the temporary file could not be removed
    // afterwards.
    auto replaced = files::replace_file(path, preferences_temporary(path), preferences_file_text(preferences));
    if (!replaced) {
        const auto& failure = replaced.error();
        if (failure.step == files::ReplaceError::Step::write) {
            auto message = fmt::format("Failed to write preferences file: {}", failure.reason);
            preferences_log()->error("{}", message);
            return std::unexpected(message);
        }
        auto message = fmt::format("Failed to finalize preferences file: {}", failure.reason);
        preferences_log()->error("{}", message);
        if (failure.cleanup_reason)
            preferences_log()->warn("Failed to remove temp file after rename failure: {}", *failure.cleanup_reason);
        return std::unexpected(message);
    }
    preferences_log()->info("Successfully saved preferences to \"{}\"", path.string());
    return {};
}

// Never fails: no path, no file, an unreadable file or an unparsable one all give
// kDefaultQuickPaneShortcut, logged as warnings rather than errors, and so does a file without a
// shortcut.
std::string startup_quick_pane_shortcut(const std::expected<std::filesystem::path, std::string>& path) {
    std::string fallback(kDefaultQuickPaneShortcut);
    if (!path || !has_metadata(*path)) return fallback;
    auto text = read_utf8(*path, kPreferencesMaxBytes);
    if (!text) {
        preferences_log()->warn("Failed to read preferences: {}", text.error().reason());
        return fallback;
    }
    auto parsed = parse_app_preferences(*text);
    if (!parsed) {
        preferences_log()->warn("Failed to parse preferences: {}", parsed.error());
        return fallback;
    }
    return parsed->quick_pane_shortcut.value_or(fallback);
}

std::string startup_quick_pane_shortcut(const AppHandle& app) {
    return startup_quick_pane_shortcut(preferences_file_path(app));
}

}  // namespace korimel

// Command bodies of the preferences area: argument handling around the preferences file.
#include "korimel/preferences/preferences.hpp"

#include "commands/areas.hpp"
#include "commands/dispatcher.hpp"
#include "korimel/app_handle.hpp"
#include "runtime/log.hpp"

namespace korimel::commands::handlers {

namespace {
// Fetches the logger for kPreferencesLog on each call instead of holding one.
auto preferences_log() { return log::target(kPreferencesLog); }
}  // namespace

// Each step goes through KO_CO_TRY, so a failure resolving the path or reading the file ends the
// command with that step's error. Any default for a missing file comes from load_preferences_file.
asio::awaitable<Answer> load_preferences(Context ctx, Args) {
    preferences_log()->debug("Loading preferences from disk");
    auto path = KO_CO_TRY(preferences_file_path(*ctx.app));
    auto loaded = KO_CO_TRY(load_preferences_file(path));
    co_return Answer::ok(to_json(loaded));
}

asio::awaitable<Answer> save_preferences(Context ctx, Args args) {
    // Parses before anything touches the disk, so malformed preferences are refused as an invalid
    // argument and nothing is written. The theme check follows, also before the path is resolved.
    auto preferences = app_preferences_from_json(args.get("preferences"));
    if (!preferences) co_return invalid_argument("save_preferences", "preferences", preferences.error());
    KO_CO_TRY(check_theme(*preferences));
    // Logs the whole parsed preferences as JSON, at debug level only.
    preferences_log()->debug("Saving preferences to disk: {}", to_json(*preferences).dump());
    auto path = KO_CO_TRY(preferences_file_path(*ctx.app));
    // The path is resolved only after both checks have passed, so a refused value never reaches
    // the file.
    KO_CO_TRY(save_preferences_file(path, *preferences));
    co_return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

std::vector<CommandSpec> preferences_commands() {
    using namespace handlers;
    return {
        {.name = "load_preferences",
         .result = ResultForm::success_or_error,
         .success = t::named("AppPreferences"),
         .error = ErrorForm::text,
         .doc =
             doc_lines({"Loads user preferences from disk.", "Returns default preferences if the file doesn't exist."}),
         .handler = &load_preferences},
        {.name = "save_preferences",
         .params = {{"preferences", t::named("AppPreferences")}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::text,
         .doc = doc_lines(
             {"Saves user preferences to disk.", "Uses atomic write (temp file + rename) to prevent corruption."}),
         .handler = &save_preferences},
    };
}

}  // namespace korimel::commands

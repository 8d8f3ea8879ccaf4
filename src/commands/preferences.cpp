// Command bodies of the preferences area: argument handling around the preferences file.
#include "korimel/preferences/preferences.hpp"

#include "commands/dispatcher.hpp"
#include "commands/handlers.hpp"
#include "korimel/app_handle.hpp"
#include "runtime/log.hpp"

namespace korimel::commands::handlers {

namespace {
auto logger() { return log::target(kPreferencesLog); }
}  // namespace

asio::awaitable<Answer> load_preferences(Context ctx, Args) {
    logger()->debug("Loading preferences from disk");
    auto path = preferences_file_path(*ctx.app);
    if (!path) co_return Answer::error(path.error());
    auto loaded = load_preferences_file(*path);
    if (!loaded) co_return Answer::error(loaded.error());
    co_return Answer::ok(to_json(*loaded));
}

asio::awaitable<Answer> save_preferences(Context ctx, Args args) {
    auto preferences = app_preferences_from_json(args.get("preferences"));
    if (!preferences)
        co_return surface_error(
            fmt::format("invalid args `preferences` for command `save_preferences`: {}", preferences.error()));
    if (auto ok = check_theme(*preferences); !ok) co_return Answer::error(ok.error());
    logger()->debug("Saving preferences to disk: {}", to_json(*preferences).dump());
    auto path = preferences_file_path(*ctx.app);
    if (!path) co_return Answer::error(path.error());
    if (auto saved = save_preferences_file(*path, *preferences); !saved) co_return Answer::error(saved.error());
    co_return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

// Command bodies of the apps area: the helper's questions about the 3D applications on this
// computer, the artist's choices about them, their tests, icons and reveal.
#include <filesystem>

#include "commands/areas.hpp"
#include "commands/dispatcher.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/apps/app_test.hpp"
#include "korimel/apps/build.hpp"
#include "korimel/apps/choices.hpp"
#include "korimel/apps/icons.hpp"
#include "korimel/apps/listing.hpp"
#include "korimel/apps/state.hpp"
#include "korimel/state.hpp"
#include "platform/opener.hpp"
#include "platform/services.hpp"

namespace korimel::commands::handlers {

namespace {

constexpr std::string_view kLookAgainFirst = "Look for your apps again first.";
constexpr std::string_view kAppNotShown = "The app could not be shown.";

}  // namespace

asio::awaitable<Answer> apps_list(Context ctx, Args) {
    if (!ctx.ko->apps) co_return missing_state("apps_list");
    auto report = co_await list_apps(ctx.ko);
    co_return answer_of(report, write_apps_report);
}

asio::awaitable<Answer> apps_locate(Context ctx, Args args) {
    if (!ctx.ko->apps) co_return missing_state("apps_locate");
    auto check = co_await locate_app(ctx.ko, ctx.services->folder_picker, args.text("id"));
    co_return answer_of(check, [](const std::optional<AppCheck>& c) {
        return c ? write_app_check(*c) : nlohmann::ordered_json(nullptr);
    });
}

asio::awaitable<Answer> apps_choose(Context ctx, Args args) {
    if (!ctx.ko->apps) co_return missing_state("apps_choose");
    co_return answer_of(co_await choose_app(ctx.ko, args.text("id"), args.optional_text("executable")));
}

asio::awaitable<Answer> apps_set_enabled(Context ctx, Args args) {
    if (!ctx.ko->apps) co_return missing_state("apps_set_enabled");
    co_return answer_of(co_await set_app_enabled(ctx.ko, args.text("id"), args.boolean("enabled")));
}

asio::awaitable<Answer> apps_test(Context ctx, Args args) {
    if (!ctx.ko->apps) co_return missing_state("apps_test");
    auto channel = ctx.app ? ctx.app->channel(ctx.window, args.get("on_stage"))
                           : std::unexpected(std::string("No window shell to reach the page."));
    if (!channel) co_return invalid_argument("apps_test", "onStage", channel.error());
    auto result = co_await run_app_test(ctx.ko, args.text("id"), *channel);
    co_return answer_of(result, write_app_test_result);
}

Answer apps_test_cancel(Context& ctx, const Args& args) {
    if (ctx.ko && ctx.ko->apps) cancel_app_test(*ctx.ko, args.text("id"));
    return Answer::ok(nullptr);
}

asio::awaitable<Answer> app_icon(Context ctx, Args args) {
    if (!ctx.ko || !ctx.ko->apps) co_return Answer::ok(nullptr);
    auto icon = co_await korimel::app_icon(ctx.ko, args.text("location"), desktop_icon_maker(ctx.ko));
    co_return Answer::ok(icon ? nlohmann::ordered_json(*icon) : nlohmann::ordered_json(nullptr));
}

asio::awaitable<Answer> apps_helper_build(Context ctx, Args) {
    if (!ctx.ko || !ctx.ko->apps) co_return Answer::ok(write_helper_build({}));
    co_return Answer::ok(write_helper_build(co_await query_helper_build(ctx.ko)));
}

Answer app_reveal(Context& ctx, const Args& args) {
    auto listed = ctx.ko->apps ? ctx.ko->apps->find_install_by_location(args.text("location")) : std::nullopt;
    if (!listed) return Answer::error(new_korimel_error(ErrorKind::validation, kLookAgainFirst));
    std::error_code ec;
    const auto path = std::filesystem::canonical(listed->install.location, ec);
    if (ec || !ctx.services || !ctx.services->opener || !ctx.services->opener->reveal_path(path))
        return Answer::error(new_korimel_error(ErrorKind::internal, kAppNotShown));
    return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

std::vector<CommandSpec> apps_commands() {
    using namespace handlers;
    return {
        {.name = "apps_list",
         .result = ResultForm::success_or_error,
         .success = t::named("AppsReport"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Every supported app, found or not: a new scan by the helper, or the",
                           "running executor's catalog when the helper is too old to scan."}),
         .needs_state = Needs::executor | Needs::workspaces,
         .handler = &apps_list},
        {.name = "apps_locate",
         .params = {{"id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nullable(t::named("AppCheck")),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"\"Locate…\": a native dialog, then the helper checks the place. Saved when",
                           "it is that app, and an app that was turned off is turned back on; `None` when cancelled."}),
         .needs_state = Needs::executor | Needs::workspaces | Needs::folder_picker,
         .handler = &apps_locate},
        {.name = "apps_choose",
         .params = {{"id", t::text()}, {"executable", t::nullable(t::text())}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Use one of the installs the last scan found; `None` lets Korimel pick the newest."}),
         .needs_state = Needs::workspaces,
         .handler = &apps_choose},
        {.name = "apps_set_enabled",
         .params = {{"id", t::text()}, {"enabled", t::boolean()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Turn an app on or off on this computer. Nothing in the app itself changes."}),
         .needs_state = Needs::workspaces,
         .handler = &apps_set_enabled},
        {.name = "apps_test",
         .params = {{"id", t::text()}, {"on_stage", t::channel(t::text())}},
         .result = ResultForm::success_or_error,
         .success = t::named("AppTestResult"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Open the app in the background, make a small scene and check it. Stages",
                           "arrive on `on_stage`; `apps_test_cancel` stops it and the app: with the",
                           "line `stop` on stdin when the helper lists `apps.test`, by ending its",
                           "process tree otherwise or when it does not stop in time."}),
         .needs_state = Needs::workspaces,
         .handler = &apps_test},
        {.name = "apps_test_cancel",
         .params = {{"id", t::text()}},
         .result = ResultForm::none,
         .handler = &apps_test_cancel},
        {.name = "app_icon",
         .params = {{"location", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nullable(t::text()),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"The installed app's own icon (`data:` URL) for a location the last scan",
                           "reported; `None` when none can be read. Kept for the window's lifetime."}),
         .handler = &app_icon},
        {.name = "apps_helper_build",
         .result = ResultForm::success_or_error,
         .success = t::named("HelperBuild"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"The helper's build, for Troubleshooting."}),
         .handler = &apps_helper_build},
        {.name = "app_reveal",
         .params = {{"location", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Show an install the last scan reported in Finder or Explorer."}),
         .needs_state = Needs::state,
         .handler = &app_reveal},
    };
}

}  // namespace korimel::commands

// Command bodies of the apps area: the helper's questions about the 3D applications on this
// computer, the artist's choices about them, their tests, icons and reveal.
#include <filesystem>

#include "commands/dispatcher.hpp"
#include "commands/handlers.hpp"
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

template <class T, class Write>
Answer answer_of(const Result<T>& result, Write write) {
    if (!result) return Answer::error(result.error());
    return Answer::ok(write(*result));
}

Answer null_answer(const Result<void>& result) {
    if (!result) return Answer::error(result.error());
    return Answer::ok(nullptr);
}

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
    co_return null_answer(co_await choose_app(ctx.ko, args.text("id"), args.optional_text("executable")));
}

asio::awaitable<Answer> apps_set_enabled(Context ctx, Args args) {
    if (!ctx.ko->apps) co_return missing_state("apps_set_enabled");
    co_return null_answer(co_await set_app_enabled(ctx.ko, args.text("id"), args.boolean("enabled")));
}

asio::awaitable<Answer> apps_test(Context ctx, Args args) {
    if (!ctx.ko->apps) co_return missing_state("apps_test");
    auto channel = ctx.app ? ctx.app->channel(ctx.window, args.get("on_stage"))
                           : std::unexpected(std::string("No window shell to reach the page."));
    if (!channel) co_return surface_error(channel.error());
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

// Command bodies of the updates area: the shared update phase, the service's status for this
// build, and the start of a download and of an installation.
#include <unistd.h>

#include "commands/areas.hpp"
#include "korimel/api/request.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/state.hpp"
#include "korimel/updates/manifest.hpp"
#include "korimel/updates/state.hpp"
#include "korimel/updates/task.hpp"
#include "korimel/version.hpp"
#include "runtime/runtime.hpp"

namespace korimel::commands::handlers {

namespace {

const updates::UpdateState* update_state(const Context& ctx) { return ctx.ko ? ctx.ko->updates.get() : nullptr; }

// The commands that act need the update state; without it they answer as with updates off.
bool updates_on(const Context& ctx) {
    const auto* state = update_state(ctx);
    return state && state->enabled();
}

Answer updates_off() { return Answer::error(new_korimel_error(ErrorKind::validation, updates::kUpdatesOff)); }

// The program as the system started it: the file behind /proc/self/exe.
std::filesystem::path running_executable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

}  // namespace

// The flag itself when no state was built yet: it is what this answer reports.
Answer update_info(Context& ctx, const Args&) {
    const bool enabled =
        update_state(ctx) ? updates_on(ctx) : updates::updates_enabled_flag().load(std::memory_order_acquire);
    return Answer::ok(nlohmann::ordered_json{{"enabled", enabled},
                                             {"version", std::string(package_version())},
                                             {"platform", updates::this_platform().key()}});
}

Answer update_snapshot(Context& ctx, const Args&) {
    const auto* state = update_state(ctx);
    return Answer::ok(updates::to_json(state ? state->snapshot() : updates::UpdatePhase{}));
}

asio::awaitable<Answer> update_status(Context ctx, Args) {
    if (!updates_on(ctx)) co_return updates_off();
    const std::string query = "version=" + updates::form_encode(package_version()) +
                              "&platform=" + updates::form_encode(updates::this_platform().key());
    auto base = validate_base_url(ctx.ko->api_base, kApiUrlVariable, kApiLabel);
    if (!base) co_return Answer::error(new_korimel_error(ErrorKind::internal, base.error()));
    // Public: no bearer token, so it answers while signed out.
    // NOTE: a named connection: g++ 12 destroys a temporary inside a co_await expression twice.
    const ServiceConnection connection{*base, ctx.ko->http};
    std::string path = "/v1/app/status?" + query;
    auto answer = co_await send_api_request(connection, "GET", std::move(path), std::nullopt, std::nullopt);
    KO_CO_CHECK(answer);
    auto body = KO_CO_TRY(check_api_response(std::move(*answer)));
    co_return Answer::ok(std::move(body));
}

Answer update_download(Context& ctx, const Args&) {
    if (!updates_on(ctx)) return updates_off();
    auto& ko = *ctx.ko;
    if (!ko.updates->begin_check()) return Answer::ok();
    asio::co_spawn(ctx.runtime->executor(),
                   updates::run_update_task(ko.updates, ko.http, std::string(package_version())), asio::detached);
    return Answer::ok();
}

asio::awaitable<Answer> update_install(Context ctx, Args) {
    if (!updates_on(ctx)) co_return updates_off();
    auto state = ctx.ko->updates;
    auto executable = running_executable();
    auto restart_into =
        co_await updates::install_pending_update(std::move(state), ctx.runtime->blocking_pool(), std::move(executable));
    KO_CO_CHECK(restart_into);
    // The shell runs the normal exit clean-up, then the new executable in this process's place.
    if (ctx.app) ctx.app->request_restart(*restart_into);
    co_return Answer::ok();
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

std::vector<CommandSpec> updates_commands() {
    using namespace handlers;
    return {
        {.name = "update_info",
         .result = ResultForm::plain_value,
         .success = t::named("UpdaterInfo"),
         .doc = doc_lines({"Whether this build updates itself, and its version and platform."}),
         .handler = &update_info},
        {.name = "update_status",
         .result = ResultForm::success_or_error,
         .success = t::any(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"`GET /v1/app/status` for this build: whether an update exists and",
                           "whether it is required. Public: it works signed out."}),
         .handler = &update_status},
        {.name = "update_snapshot",
         .result = ResultForm::plain_value,
         .success = t::named("UpdatePhase"),
         .doc = doc_lines({"Where the download stands, for a webview that has just loaded."}),
         .handler = &update_snapshot},
        {.name = "update_download",
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Download and verify the update in the background. Progress arrives as",
                           "`UPDATE_EVENT`. Does nothing while a download is under way or done."}),
         .handler = &update_download},
        {.name = "update_install",
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Install the downloaded update and restart. On Windows the installer",
                           "closes the app itself and starts it again when it is done."}),
         .handler = &update_install},
    };
}

}  // namespace korimel::commands

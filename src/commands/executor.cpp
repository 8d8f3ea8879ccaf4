// Command bodies of the executor area.
#include <algorithm>

#include "commands/dispatcher.hpp"
#include "commands/handlers.hpp"
#include "korimel/executor/log.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/executor/start.hpp"
#include "korimel/state.hpp"

namespace korimel::commands::handlers {

namespace {

// The service connection as executor_start needs it; empty until the session area provides it.
ExecutorStartServices start_services(Context&) { return {}; }

}  // namespace

asio::awaitable<Answer> executor_start(Context ctx, Args args) {
    if (!ctx.ko || !ctx.ko->executor) co_return missing_state("executor_start");
    auto services = start_services(ctx);
    if (!services.require_user_id || !services.ensure_registered_device || !services.session)
        co_return not_available("executor_start");
    auto started = co_await start_executor(ctx.ko, args.text("device_name"), std::move(services));
    if (!started) co_return Answer::error(started.error());
    co_return Answer::ok(executor_snapshot_json(*started));
}

asio::awaitable<Answer> executor_stop(Context ctx, Args) {
    if (!ctx.ko || !ctx.ko->executor) co_return missing_state("executor_stop");
    co_await stop_executor(ctx.ko->executor);
    co_return Answer::ok(executor_snapshot_json(current_executor_snapshot(*ctx.ko->executor)));
}

Answer executor_status(Context& ctx, const Args&) {
    if (!ctx.ko || !ctx.ko->executor) return missing_state("executor_status");
    return Answer::ok(executor_snapshot_json(current_executor_snapshot(*ctx.ko->executor)));
}

Answer executor_logs(Context& ctx, const Args&) {
    if (!ctx.ko || !ctx.ko->executor) return missing_state("executor_logs");
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& line : ctx.ko->executor->log()->lines()) {
        lines.push_back({{"at_ms", line.at_ms}, {"stream", line.stream}, {"text", line.text}});
    }
    return Answer::ok(std::move(lines));
}

asio::awaitable<Answer> executor_resolve_approval(Context ctx, Args args) {
    if (!ctx.ko || !ctx.ko->executor) co_return missing_state("executor_resolve_approval");
    auto sent = co_await resolve_executor_approval(ctx.ko->executor, args.text("request_id"), args.boolean("approved"),
                                                   args.boolean("for_session"));
    if (!sent) co_return Answer::error(sent.error());
    co_return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

// Command bodies of the executor area.
#include <algorithm>

#include "commands/areas.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/devices/devices.hpp"
#include "korimel/executor/log.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/executor/session_source.hpp"
#include "korimel/executor/start.hpp"
#include "korimel/state.hpp"

namespace korimel::commands::handlers {

namespace {

// The service connection as executor_start needs it: the signed-in session and this
// computer's device registration.
ExecutorStartServices start_services(const std::shared_ptr<SessionStore>& session) {
    // Builds the callbacks that start_executor receives. Each lambda captures the session
    // shared_ptr by value, so the session store stays alive as long as the callbacks are held,
    // even after this command has answered.
    ExecutorStartServices services;
    // Wraps the session's synchronous user-id lookup as a coroutine. Its Result passes through
    // unchanged, so a signed-out session's error reaches start_executor as it is.
    services.require_user_id = [session]() -> asio::awaitable<Result<std::string>> {
        co_return session->require_user_id();
    };
    services.ensure_registered_device = [session](std::string user_id,
                                                  std::string name) -> asio::awaitable<Result<DeviceRegistration>> {
        // Registers this computer's device for the user under the given name, or reuses an
        // existing registration. KO_CO_CHECK stands between the call and the dereference, so the
        // device fields are read only from a successful result.
        auto ensured = co_await ensure_registered_device(session, std::move(user_id), std::move(name));
        KO_CO_CHECK(ensured);
        // Only the device id and its credential are passed on; the rest of the ensured
        // registration is dropped here.
        co_return DeviceRegistration{ensured->device.device_id, ensured->device.credential};
    };
    services.session = executor_session_of(session);
    return services;
}

}  // namespace

// Context and Args are taken by value, as in every asynchronous handler, so they stay valid across
// the coroutine's suspensions. The row declares both session and executor in needs_state because
// start_services reads ctx.ko->session.
asio::awaitable<Answer> executor_start(Context ctx, Args args) {
    auto services = start_services(ctx.ko->session);
    auto started = co_await start_executor(ctx.ko, args.text("device_name"), std::move(services));
    KO_CO_CHECK(started);
    // Serializes the snapshot that start_executor itself returned, not a fresh read from the
    // executor.
    co_return Answer::ok(serialize_executor_snapshot(*started));
}

asio::awaitable<Answer> executor_stop(Context ctx, Args) {
    co_await stop_executor(ctx.ko->executor);
    // The snapshot is read only after stop_executor's await completes, so the answer reflects the
    // state after stopping rather than before it.
    co_return Answer::ok(serialize_executor_snapshot(current_executor_snapshot(*ctx.ko->executor)));
}

// Synchronous, unlike start and stop: it reads the current snapshot without waiting on the
// executor.
Answer executor_status(Context& ctx, const Args&) {
    return Answer::ok(serialize_executor_snapshot(current_executor_snapshot(*ctx.ko->executor)));
}

Answer executor_logs(Context& ctx, const Args&) {
    // The array is created before the loop, so an empty log answers [] rather than null.
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    // Copies the lines the log holds at the moment of the call, in the log's own order.
    for (const auto& line : ctx.ko->executor->log()->lines()) lines.push_back(log_line_json(line));
    return Answer::ok(std::move(lines));
}

// Forwards the request id and both flags unchanged. On success the answer carries no value,
// matching t::nothing() in this command's row.
asio::awaitable<Answer> executor_resolve_approval(Context ctx, Args args) {
    auto sent = co_await resolve_executor_approval(ctx.ko->executor, args.text("request_id"), args.boolean("approved"),
                                                   args.boolean("for_session"));
    KO_CO_CHECK(sent);
    co_return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

// These are the executor area's rows; table.cpp places them by name. Every row requires the
// executor in needs_state, so the dispatcher answers its absence and the bodies above dereference
// ctx.ko->executor without checking it.
std::vector<CommandSpec> executor_commands() {
    using namespace handlers;
    return {
        {.name = "executor_start",
         .params = {{"device_name", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("ExecutorSnapshot"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Start (or restart) the local executor for the active workspace."}),
         .needs_state = Needs::session | Needs::executor,
         .handler = &executor_start},
        {.name = "executor_stop",
         .result = ResultForm::success_or_error,
         .success = t::named("ExecutorSnapshot"),
         .error = ErrorForm::korimel,
         .needs_state = Needs::executor,
         .handler = &executor_stop},
        {.name = "executor_status",
         .result = ResultForm::plain_value,
         .success = t::named("ExecutorSnapshot"),
         .needs_state = Needs::executor,
         .handler = &executor_status},
        {.name = "executor_logs",
         .result = ResultForm::plain_value,
         .success = t::list(t::named("LogLine")),
         .needs_state = Needs::executor,
         .handler = &executor_logs},
        {.name = "executor_resolve_approval",
         .params = {{"request_id", t::text()}, {"approved", t::boolean()}, {"for_session", t::boolean()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Approve or decline a scene change the local executor is holding. `for_session`",
                           "also allows the chat session's later scene changes, saved across restarts."}),
         .needs_state = Needs::executor,
         .handler = &executor_resolve_approval},
    };
}

}  // namespace korimel::commands

// Command bodies of the api area: the restricted API proxy, run-event streams and asset
// previews.
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "commands/areas.hpp"
#include "commands/dispatcher.hpp"
#include "korimel/api/admission.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/assets/preview.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/state.hpp"
#include "korimel/stream/run_events.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_table.hpp"

namespace korimel::commands::handlers {

namespace {

using StreamResult = Result<stream::StreamEnd>;
using Done = asio::experimental::concurrent_channel<void(asio::error_code, StreamResult)>;

// The stream's own task. It always leaves one result in `done`, whatever ended it.
asio::awaitable<void> stream_task(std::shared_ptr<SessionStore> session, std::string run_id,
                                  std::optional<std::string> last_event_id, std::shared_ptr<Channel> channel,
                                  std::shared_ptr<runtime::TaskHandle> handle, std::shared_ptr<Done> done) {
    StreamResult result = stream::StreamEnd::cancelled;
    try {
        stream::StreamSettings settings;
        settings.aborted = [handle] { return handle->aborted(); };
        result = co_await stream::stream_run_events(std::move(session), std::move(run_id), std::move(last_event_id),
                                                    std::move(channel), std::move(settings));
    } catch (...) {
        // An abort surfaces as operation_aborted at whatever the task was awaiting.
        result = stream::StreamEnd::cancelled;
    }
    if (handle->aborted()) result = stream::StreamEnd::cancelled;
    done->try_send(asio::error_code{}, std::move(result));
}

}  // namespace

asio::awaitable<Answer> api_request(Context ctx, Args args) {
    auto method = args.text("method");
    auto path = args.text("path");
    // Every rule runs before any token is read or any byte sent.
    KO_CO_TRY(api::admit_api_request(method, path));
    std::optional<nlohmann::json> body;
    if (const auto& given = args.get("body"); !given.is_null()) body = given;
    auto answer =
        co_await ctx.ko->session->send_authorized_request(std::move(method), std::move(path), std::move(body));
    KO_CO_CHECK(answer);
    co_return Answer::ok(std::move(*answer));
}

// The abort handle is registered as the call is received, before anything runs, so that an
// api_cancel_stream sent right after the start always finds it.
std::shared_ptr<void> api_stream_run_events_received(Context& ctx, const Args& args) {
    return ctx.ko->streams.start(args.text("stream_id"), ctx.runtime->executor());
}

asio::awaitable<Answer> api_stream_run_events(Context ctx, Args args) {
    auto& ko = *ctx.ko;
    const auto stream_id = args.text("stream_id");
    auto handle = std::static_pointer_cast<runtime::TaskHandle>(ctx.received);
    if (!handle) handle = ko.streams.start(stream_id, ctx.runtime->executor());

    auto channel = ctx.app ? ctx.app->channel(ctx.window, args.get("channel"))
                           : std::unexpected(std::string("No window shell to reach the page."));
    if (!channel) {
        ko.streams.finish(stream_id, handle);
        co_return invalid_argument("api_stream_run_events", "channel", channel.error());
    }

    auto done = std::make_shared<Done>(co_await asio::this_coro::executor, 1);
    // The task is spawned from its own strand, where its cancellation signal lives, so that an
    // abort can never meet a half-connected signal.
    asio::dispatch(handle->strand(), [session = ko.session, run_id = args.text("run_id"),
                                      last = args.optional_text("last_event_id"), channel = *channel, handle, done] {
        runtime::spawn_abortable(handle, stream_task(session, run_id, last, channel, handle, done));
    });
    auto [ec, result] = co_await done->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    // Only this stream's own entry goes: a later stream under the same id stays cancellable.
    ko.streams.finish(stream_id, handle);
    if (ec) co_return Answer::ok(std::string(stream::wire_name(stream::StreamEnd::cancelled)));
    co_return answer_of(result, [](stream::StreamEnd end) { return std::string(stream::wire_name(end)); });
}

Answer api_cancel_stream(Context& ctx, const Args& args) {
    if (ctx.ko) ctx.ko->streams.abort(args.text("stream_id"));
    return Answer::ok(nullptr);
}

asio::awaitable<Answer> asset_preview(Context ctx, Args args) {
    auto preview = co_await assets::asset_preview(ctx.ko->session, args.text("asset_id"));
    KO_CO_CHECK(preview);
    // The members in their declared order: media type, then data.
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["media_type"] = std::move(preview->media_type);
    value["data"] = std::move(preview->data);
    co_return Answer::ok(std::move(value));
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

std::vector<CommandSpec> api_commands() {
    using namespace handlers;
    return {
        {.name = "api_request",
         .params = {{"method", t::text()}, {"path", t::text()}, {"body", t::nullable(t::any())}},
         .result = ResultForm::success_or_error,
         .success = t::any(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Authenticated JSON request on behalf of the webview, limited to the",
                           "allowlisted account and `/v1` resource routes."}),
         .needs_state = Needs::state,
         .handler = &api_request},
        {.name = "api_stream_run_events",
         .params = {{"stream_id", t::text()},
                    {"run_id", t::text()},
                    {"last_event_id", t::nullable(t::text())},
                    {"channel", t::channel(t::named("SseFrame"))}},
         .result = ResultForm::success_or_error,
         .success = t::named("StreamEnd"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Stream a run's events until the server closes the stream, the connection",
                           "drops, or `api_cancel_stream` is called."}),
         .needs_state = Needs::state,
         .handler = &api_stream_run_events,
         .on_receive = &api_stream_run_events_received},
        {.name = "api_cancel_stream",
         .params = {{"stream_id", t::text()}},
         .result = ResultForm::none,
         .handler = &api_cancel_stream},
        {.name = "asset_preview",
         .params = {{"asset_id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("AssetPreview"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"The preview of a library asset (`polyhaven:wooden_barrels_01`) through",
                           "`GET /v1/assets/{id}/preview`. The webview names the asset, never a path,",
                           "and gets back only a PNG, JPEG or WebP image of at most 8 MB."}),
         .needs_state = Needs::state,
         .handler = &asset_preview},
    };
}

}  // namespace korimel::commands

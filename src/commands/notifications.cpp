// Command bodies of the notifications area.
#include "commands/handlers.hpp"
#include "platform/notifications.hpp"
#include "platform/services.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> send_native_notification(Context ctx, Args args) {
    auto log = log::target("korimel_lib::commands::notifications");
    std::string title = args.text("title");
    std::optional<std::string> body = args.optional_text("body");
    log->info("Sending native notification: {}", title);
    auto notifications = ctx.services ? ctx.services->notifications : nullptr;
    std::expected<void, std::string> sent = std::unexpected(std::string("no notification service in this session"));
    if (notifications) {
        // The hand-over is a round trip on the session bus: keep it off the runtime's threads.
        sent = co_await runtime::run_blocking(ctx.runtime->blocking_pool(), [&] {
            return notifications->show(title, body ? std::optional<std::string_view>(*body) : std::nullopt);
        });
    }
    if (!sent) {
        log->error("Failed to send native notification: {}", sent.error());
        co_return Answer::error(fmt::format("Failed to send notification: {}", sent.error()));
    }
    log->info("Native notification sent successfully");
    co_return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

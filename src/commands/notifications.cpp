// Command bodies of the notifications area.
#include <asio/steady_timer.hpp>

#include <mutex>

#include "commands/areas.hpp"
#include "platform/notifications.hpp"
#include "platform/services.hpp"
#include "runtime/log.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace korimel::commands::handlers {

namespace {

// A working server answers in milliseconds; one that takes the call and never answers must not
// keep the page waiting the bus's 25 s.
constexpr std::chrono::seconds kServerAnswerWait{3};

// Where an answer goes. The notification thread may call back long after the command has
// answered, even after the runtime is gone: it reaches the command's channel only through this
// slot, which the command empties before its channel dies.
struct AnswerSlot {
    std::mutex mutex;
    runtime::OneShotSender<platform::Notifications::Outcome>* sender = nullptr;

    void send(platform::Notifications::Outcome outcome) {
        std::lock_guard lock(mutex);
        if (sender) sender->send(std::move(outcome));
    }
    void close() {
        std::lock_guard lock(mutex);
        sender = nullptr;
    }
};

// The server's answer, or a refusal once `kServerAnswerWait` has passed. Holds no thread while
// it waits: the notification thread answers through a one-shot channel, raced by a timer.
asio::awaitable<platform::Notifications::Outcome> hand_over(platform::Notifications& notifications,
                                                            const std::string& title,
                                                            const std::optional<std::string>& body) {
    using Outcome = platform::Notifications::Outcome;
    auto ex = co_await asio::this_coro::executor;
    auto [sender, receiver] = runtime::oneshot<Outcome>(ex);
    auto slot = std::make_shared<AnswerSlot>();
    slot->sender = &sender;
    auto give_up = std::chrono::steady_clock::now() + kServerAnswerWait;
    asio::steady_timer timer(ex, give_up);
    timer.async_wait([slot](std::error_code ec) {
        if (!ec)
            slot->send(std::unexpected(
                fmt::format("the notification server did not answer within {} seconds", kServerAnswerWait.count())));
    });
    notifications.show(title, body ? std::optional<std::string_view>(*body) : std::nullopt, give_up,
                       [slot](Outcome outcome) { slot->send(std::move(outcome)); });
    std::optional<Outcome> outcome = co_await receiver.receive();
    slot->close();
    timer.cancel();
    co_return outcome ? std::move(*outcome) : std::unexpected(std::string("the notification was dropped"));
}

}  // namespace

asio::awaitable<Answer> send_native_notification(Context ctx, Args args) {
    auto log = log::target("korimel_lib::commands::notifications");
    std::string title = args.text("title");
    std::optional<std::string> body = args.optional_text("body");
    log->info("Sending native notification: {}", title);
    auto notifications = ctx.services ? ctx.services->notifications : nullptr;
    platform::Notifications::Outcome sent = std::unexpected(std::string("no notification service in this session"));
    if (notifications) sent = co_await hand_over(*notifications, title, body);
    if (!sent) {
        log->error("Failed to send native notification: {}", sent.error());
        co_return Answer::error(fmt::format("Failed to send notification: {}", sent.error()));
    }
    log->info("Native notification sent successfully");
    co_return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

std::vector<CommandSpec> notifications_commands() {
    using namespace handlers;
    return {
        {.name = "send_native_notification",
         .params = {{"title", t::text()}, {"body", t::nullable(t::text())}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::text,
         .doc = doc_lines({"Sends a native system notification.",
                           "On mobile platforms, returns an error as notifications are not yet supported."}),
         .handler = &send_native_notification},
    };
}

}  // namespace korimel::commands

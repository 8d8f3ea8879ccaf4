// Command bodies of the auth area: the account commands and this computer's device.
#include "commands/areas.hpp"

#include "korimel/auth/account.hpp"
#include "korimel/devices/devices.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/state.hpp"

namespace korimel::commands::handlers {

namespace {

// Returns the shared store by value, so each handler holds its own reference to it across its
// awaits.
std::shared_ptr<SessionStore> session_of(const Context& ctx) { return ctx.ko->session; }

// Stops the local executor before the session ends and waits for it; without a manager
// nothing runs.
StopExecutor executor_stopper(const Context& ctx) {
    // With no executor manager the stopper is left empty, and that empty stopper is what logout
    // receives.
    if (!ctx.ko->executor) return {};
    // The lambda holds its own copy of the manager pointer, so it does not depend on ctx after
    // this handler returns.
    return [manager = ctx.ko->executor] { return stop_executor(manager); };
}

}  // namespace

asio::awaitable<Answer> auth_restore(Context ctx, Args) {
    auto session = session_of(ctx);
    auto result = co_await restore(session);
    // No restored account is answered as JSON null, matching the row's nullable Account.
    co_return answer_of(
        result, [](const std::optional<Account>& a) { return a ? account_json(*a) : nlohmann::ordered_json(nullptr); });
}

asio::awaitable<Answer> auth_login(Context ctx, Args args) {
    auto session = session_of(ctx);
    auto result = co_await login(session, args.text("email"), args.text("password"));
    // A successful login answers the account as JSON, the same form auth_restore uses.
    co_return answer_of(result, [](const Account& a) { return account_json(a); });
}

asio::awaitable<Answer> auth_register(Context ctx, Args args) {
    auto session = session_of(ctx);
    auto result = co_await register_account(session, args.text("email"), args.text("password"));
    // The registration id answered here is what auth_verify_email and auth_resend_verification
    // later take as registration_id.
    co_return answer_of(result, [](const std::string& id) { return nlohmann::ordered_json(id); });
}

asio::awaitable<Answer> auth_verify_email(Context ctx, Args args) {
    auto session = session_of(ctx);
    auto result = co_await verify_email(session, args.text("registration_id"), args.text("code"));
    // Only the outcome matters here; no value from verify_email is sent to the page.
    KO_CO_CHECK(result);
    co_return Answer::ok();
}

asio::awaitable<Answer> auth_resend_verification(Context ctx, Args args) {
    auto session = session_of(ctx);
    auto result = co_await resend_verification(session, args.text("registration_id"));
    // As with verification, a success carries no payload back to the page.
    KO_CO_CHECK(result);
    co_return Answer::ok();
}

asio::awaitable<Answer> auth_logout(Context ctx, Args) {
    auto session = session_of(ctx);
    // The stopper goes into logout so the executor can be stopped while the session ends. It is
    // empty when no manager exists.
    auto result = co_await logout(session, executor_stopper(ctx));
    KO_CO_CHECK(result);
    co_return Answer::ok();
}

asio::awaitable<Answer> device_ensure(Context ctx, Args args) {
    auto session = session_of(ctx);
    // A device belongs to the signed-in user, so the user id is required before any device
    // registration is attempted.
    auto user_id = KO_CO_TRY(session->require_user_id());
    auto result = co_await ensure_registered_device(session, user_id, args.text("name"));
    co_return answer_of(result, [](const EnsuredDevice& d) {
        // The credential stays in the credential store: it never reaches the pages.
        nlohmann::ordered_json out;
        // Only the device's id and name are copied out, alongside whether it was new.
        out["id"] = d.device.device_id;
        out["name"] = d.device.name;
        // registered_now tells whether this call registered the device or reused the one already
        // stored.
        out["registered_now"] = d.registered_now;
        return out;
    });
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

// Every row needs only the session state. auth_restore and auth_logout take no params.
std::vector<CommandSpec> auth_commands() {
    using namespace handlers;
    return {
        {.name = "auth_restore",
         .result = ResultForm::success_or_error,
         .success = t::nullable(t::named("Account")),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session,
         .handler = &auth_restore},
        {.name = "auth_login",
         .params = {{"email", t::text()}, {"password", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("Account"),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session,
         .handler = &auth_login},
        {.name = "auth_register",
         .params = {{"email", t::text()}, {"password", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::text(),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session,
         .handler = &auth_register},
        {.name = "auth_verify_email",
         .params = {{"registration_id", t::text()}, {"code", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session,
         .handler = &auth_verify_email},
        {.name = "auth_resend_verification",
         .params = {{"registration_id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session,
         .handler = &auth_resend_verification},
        {.name = "auth_logout",
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session,
         .handler = &auth_logout},
        {.name = "device_ensure",
         .params = {{"name", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("LocalDevice"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Register this computer once per account; later calls reuse the stored device."}),
         .needs_state = Needs::session,
         .handler = &device_ensure},
    };
}

}  // namespace korimel::commands

// Command bodies of the auth area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> auth_restore(Context, Args) { co_return not_available("auth_restore"); }
asio::awaitable<Answer> auth_login(Context, Args) { co_return not_available("auth_login"); }
asio::awaitable<Answer> auth_register(Context, Args) { co_return not_available("auth_register"); }
asio::awaitable<Answer> auth_verify_email(Context, Args) { co_return not_available("auth_verify_email"); }
asio::awaitable<Answer> auth_resend_verification(Context, Args) { co_return not_available("auth_resend_verification"); }
asio::awaitable<Answer> auth_logout(Context, Args) { co_return not_available("auth_logout"); }
asio::awaitable<Answer> device_ensure(Context, Args) { co_return not_available("device_ensure"); }

}  // namespace korimel::commands::handlers

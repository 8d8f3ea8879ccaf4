// Command bodies of the notifications area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> send_native_notification(Context, Args) { co_return not_available("send_native_notification"); }

}  // namespace korimel::commands::handlers

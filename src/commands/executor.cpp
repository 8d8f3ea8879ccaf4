// Command bodies of the executor area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> executor_start(Context, Args) { co_return not_available("executor_start"); }
asio::awaitable<Answer> executor_stop(Context, Args) { co_return not_available("executor_stop"); }
Answer executor_status(Context&, const Args&) { return not_available("executor_status"); }
Answer executor_logs(Context&, const Args&) { return not_available("executor_logs"); }
asio::awaitable<Answer> executor_resolve_approval(Context, Args) { co_return not_available("executor_resolve_approval"); }

}  // namespace korimel::commands::handlers

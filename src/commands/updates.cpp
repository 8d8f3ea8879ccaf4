// Command bodies of the updates area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

Answer update_info(Context&, const Args&) { return not_available("update_info"); }
asio::awaitable<Answer> update_status(Context, Args) { co_return not_available("update_status"); }
Answer update_snapshot(Context&, const Args&) { return not_available("update_snapshot"); }
Answer update_download(Context&, const Args&) { return not_available("update_download"); }
asio::awaitable<Answer> update_install(Context, Args) { co_return not_available("update_install"); }

}  // namespace korimel::commands::handlers

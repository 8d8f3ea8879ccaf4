// Command bodies of the api area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> api_request(Context, Args) { co_return not_available("api_request"); }
asio::awaitable<Answer> api_stream_run_events(Context, Args) { co_return not_available("api_stream_run_events"); }
Answer api_cancel_stream(Context&, const Args&) { return not_available("api_cancel_stream"); }
asio::awaitable<Answer> asset_preview(Context, Args) { co_return not_available("asset_preview"); }

}  // namespace korimel::commands::handlers

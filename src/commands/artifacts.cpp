// Command bodies of the artifacts area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> artifact_info(Context, Args) { co_return not_available("artifact_info"); }
asio::awaitable<Answer> artifact_open(Context, Args) { co_return not_available("artifact_open"); }
asio::awaitable<Answer> artifact_reveal(Context, Args) { co_return not_available("artifact_reveal"); }
asio::awaitable<Answer> artifact_read(Context, Args) { co_return not_available("artifact_read"); }

}  // namespace korimel::commands::handlers

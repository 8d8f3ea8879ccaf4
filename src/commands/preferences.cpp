// Command bodies of the preferences area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> load_preferences(Context, Args) { co_return not_available("load_preferences"); }
asio::awaitable<Answer> save_preferences(Context, Args) { co_return not_available("save_preferences"); }

}  // namespace korimel::commands::handlers

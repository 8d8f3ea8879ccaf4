// Command bodies of the recovery area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> save_emergency_data(Context, Args) { co_return not_available("save_emergency_data"); }
asio::awaitable<Answer> load_emergency_data(Context, Args) { co_return not_available("load_emergency_data"); }
asio::awaitable<Answer> cleanup_old_recovery_files(Context, Args) { co_return not_available("cleanup_old_recovery_files"); }

}  // namespace korimel::commands::handlers

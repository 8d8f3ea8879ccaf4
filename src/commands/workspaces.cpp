// Command bodies of the workspaces area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> workspace_list(Context, Args) { co_return not_available("workspace_list"); }
asio::awaitable<Answer> workspace_pick(Context, Args) { co_return not_available("workspace_pick"); }
asio::awaitable<Answer> workspace_create(Context, Args) { co_return not_available("workspace_create"); }
asio::awaitable<Answer> workspace_select(Context, Args) { co_return not_available("workspace_select"); }
asio::awaitable<Answer> workspace_remove(Context, Args) { co_return not_available("workspace_remove"); }
asio::awaitable<Answer> workspace_set_policy(Context, Args) { co_return not_available("workspace_set_policy"); }
asio::awaitable<Answer> workspace_set_scripts(Context, Args) { co_return not_available("workspace_set_scripts"); }
asio::awaitable<Answer> workspace_set_assets(Context, Args) { co_return not_available("workspace_set_assets"); }
asio::awaitable<Answer> setup_status(Context, Args) { co_return not_available("setup_status"); }
asio::awaitable<Answer> setup_mark_seen(Context, Args) { co_return not_available("setup_mark_seen"); }
asio::awaitable<Answer> setup_set_approval_default(Context, Args) { co_return not_available("setup_set_approval_default"); }
asio::awaitable<Answer> setup_pick_projects_root(Context, Args) { co_return not_available("setup_pick_projects_root"); }

}  // namespace korimel::commands::handlers

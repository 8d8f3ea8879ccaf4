// Command bodies of the apps area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> apps_list(Context, Args) { co_return not_available("apps_list"); }
asio::awaitable<Answer> apps_locate(Context, Args) { co_return not_available("apps_locate"); }
asio::awaitable<Answer> apps_choose(Context, Args) { co_return not_available("apps_choose"); }
asio::awaitable<Answer> apps_set_enabled(Context, Args) { co_return not_available("apps_set_enabled"); }
asio::awaitable<Answer> apps_test(Context, Args) { co_return not_available("apps_test"); }
Answer apps_test_cancel(Context&, const Args&) { return not_available("apps_test_cancel"); }
asio::awaitable<Answer> app_icon(Context, Args) { co_return not_available("app_icon"); }
asio::awaitable<Answer> apps_helper_build(Context, Args) { co_return not_available("apps_helper_build"); }
Answer app_reveal(Context&, const Args&) { return not_available("app_reveal"); }

}  // namespace korimel::commands::handlers

// Command bodies of the attachments area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

asio::awaitable<Answer> attachment_pick(Context, Args) { co_return not_available("attachment_pick"); }
asio::awaitable<Answer> attachment_import_drop(Context, Args) { co_return not_available("attachment_import_drop"); }
asio::awaitable<Answer> attachment_import_bytes(Context, Args) { co_return not_available("attachment_import_bytes"); }
asio::awaitable<Answer> attachment_paste_clipboard(Context, Args) { co_return not_available("attachment_paste_clipboard"); }
asio::awaitable<Answer> attachment_list(Context, Args) { co_return not_available("attachment_list"); }
asio::awaitable<Answer> attachment_remove(Context, Args) { co_return not_available("attachment_remove"); }
asio::awaitable<Answer> attachment_thumbnail(Context, Args) { co_return not_available("attachment_thumbnail"); }
asio::awaitable<Answer> attachment_open(Context, Args) { co_return not_available("attachment_open"); }
asio::awaitable<Answer> attachment_prepare(Context, Args) { co_return not_available("attachment_prepare"); }
Answer attachment_cancel(Context&, const Args&) { return not_available("attachment_cancel"); }

}  // namespace korimel::commands::handlers

// Command bodies of the quick pane area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

Answer show_quick_pane(Context&, const Args&) { return not_available("show_quick_pane"); }
Answer dismiss_quick_pane(Context&, const Args&) { return not_available("dismiss_quick_pane"); }
Answer toggle_quick_pane(Context&, const Args&) { return not_available("toggle_quick_pane"); }
Answer get_default_quick_pane_shortcut(Context&, const Args&) { return not_available("get_default_quick_pane_shortcut"); }
Answer update_quick_pane_shortcut(Context&, const Args&) { return not_available("update_quick_pane_shortcut"); }

}  // namespace korimel::commands::handlers

// Command bodies of the shell area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

Answer greet(Context&, const Args&) { return not_available("greet"); }
Answer connection_info(Context&, const Args&) { return not_available("connection_info"); }
Answer link_open_web(Context&, const Args&) { return not_available("link_open_web"); }
Answer apps_open_log_folder(Context&, const Args&) { return not_available("apps_open_log_folder"); }
Answer app_quit(Context&, const Args&) { return not_available("app_quit"); }
Answer legal_open(Context&, const Args&) { return not_available("legal_open"); }

}  // namespace korimel::commands::handlers

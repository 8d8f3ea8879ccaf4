#include "platform/main_thread.hpp"

#include <glib.h>

#include <future>

namespace korimel::platform {

void run_on_main_and_wait(const std::function<void()>& fn) {
    struct Call {
        const std::function<void()>* fn;
        std::promise<void> done;
    } call{&fn, {}};
    auto finished = call.done.get_future();
    // NOTE: g_main_context_invoke runs the function at once when this thread owns the default
    // context (or can take it); otherwise it is queued for the thread that runs the loop.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            (*c->fn)();
            c->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &call);
    finished.wait();
}

}  // namespace korimel::platform

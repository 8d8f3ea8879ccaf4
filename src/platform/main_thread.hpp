// Running a piece of work on the main (GLib) thread and waiting for its outcome.
#pragma once

#include <functional>

namespace korimel::platform {

// Runs `fn` on the thread that owns the default main context and returns once it has run.
// When the caller already owns that context (the main thread, where every command and start-up
// step runs) it runs inline: posting it and waiting would wait for ourselves forever.
void run_on_main_and_wait(const std::function<void()>& fn);

}  // namespace korimel::platform

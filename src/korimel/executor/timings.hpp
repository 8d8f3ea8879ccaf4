// The waits of the executor's supervision. Fixed in the program; tests shorten them.
#pragma once

#include <array>
#include <chrono>

namespace korimel {

struct ExecutorTimings {
    // How long a stop waits for the supervisor before it stops waiting.
    std::chrono::milliseconds stop_wait{7000};
    // How long the executor has after the "shutdown" line before it is killed.
    std::chrono::milliseconds shutdown_grace{5000};
    // After an exit: the longest wait for each further standard output line.
    std::chrono::milliseconds exit_drain{200};
    // Delay before the next start, by failure count; after the last one the supervisor gives up.
    std::array<std::chrono::milliseconds, 5> restart_delays{std::chrono::seconds(2), std::chrono::seconds(5),
                                                             std::chrono::seconds(15), std::chrono::seconds(30),
                                                             std::chrono::seconds(60)};
};

}  // namespace korimel

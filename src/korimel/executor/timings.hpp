// The waits of the executor's supervision. Fixed in the program; tests shorten them.
#pragma once

#include <array>
#include <chrono>

namespace korimel {

// Delay before the next start, by failure count; after the last one the supervisor gives up.
inline constexpr std::array<int, 5> kRestartDelaySeconds{2, 5, 15, 30, 60};

struct ExecutorTimings {
    // How long a stop waits for the supervisor before it stops waiting.
    std::chrono::milliseconds stop_wait{7000};
    // How long the executor has after the "shutdown" line before it is killed.
    std::chrono::milliseconds shutdown_grace{5000};
    // The longest a line may take to reach the executor's input; past it the executor, which
    // stopped reading, is killed.
    std::chrono::milliseconds write_limit{5000};
    // After an exit: the longest wait for each further standard output line.
    std::chrono::milliseconds exit_drain{200};
    // Restart delays are the table above in this unit (a second); the messages name the table's
    // numbers, so a shortened unit changes the waits and not the texts.
    std::chrono::milliseconds restart_delay_unit{1000};
};

}  // namespace korimel

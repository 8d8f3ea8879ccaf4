/*
 * Reads CLOCK_REALTIME, truncated to whole milliseconds; a failed read also gives 0.
 */
#include "korimel/clock.hpp"

#include <ctime>

namespace korimel {

double unix_now_ms() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0.0;
    // For example, 1 s and 999,999,999 ns give 1999.
    const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    return static_cast<double>(ms);
}

}  // namespace korimel

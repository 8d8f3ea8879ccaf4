// The one deadline of a wait that only guards a test against a hang. Whatever a test waits for
// comes in seconds even on a machine loaded several times over (two cores, four busy loops,
// the sanitizers); only a hang reaches this. KORIMEL_TEST_HANG_LIMIT (whole seconds) changes it,
// e.g. short to see a planted hang fail quickly.
#pragma once

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

namespace korimel::testing {

inline std::chrono::milliseconds hang_limit() {
    static const std::chrono::milliseconds limit = [] {
        if (const char* text = std::getenv("KORIMEL_TEST_HANG_LIMIT")) {
            char* end = nullptr;
            const long seconds = std::strtol(text, &end, 10);
            if (end != text && *end == '\0' && seconds > 0) return std::chrono::milliseconds(seconds * 1000);
        }
        return std::chrono::milliseconds(std::chrono::minutes(5));
    }();
    return limit;
}

// A limit of the code under test that a test needs never to run out while it waits for
// something else: past the hang limit, so a test that waited it out has failed first.
inline std::chrono::milliseconds beyond_hang_limit() { return 2 * hang_limit(); }
inline int beyond_hang_limit_seconds() {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(beyond_hang_limit()).count());
}

// Whether the future became ready before the hang limit.
template <class T>
bool arrives(const std::future<T>& future) {
    return future.wait_for(hang_limit()) == std::future_status::ready;
}

}  // namespace korimel::testing

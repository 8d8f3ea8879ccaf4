// Waiting in a test for something another thread or process does: the condition is asked again
// every 10 ms until it holds or the limit passes. The limit only ends a test that already failed,
// so it is far beyond any pause of a loaded machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace korimel::testing {

inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

}  // namespace korimel::testing

// Waiting in a test for something another thread or process does: the condition is asked again
// every 10 ms until it holds or the hang limit passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "support/hang_limit.hpp"

namespace korimel::testing {

inline bool eventually(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + hang_limit();
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

}  // namespace korimel::testing

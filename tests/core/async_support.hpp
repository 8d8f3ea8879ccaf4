// Running coroutines from a test's own thread.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "runtime/runtime.hpp"

namespace korimel::testing {

// Runs `task` on the runtime and waits for its result.
template <class T>
T run(runtime::Runtime& rt, asio::awaitable<T> task) {
    return asio::co_spawn(rt.executor(), std::move(task), asio::use_future).get();
}

}  // namespace korimel::testing

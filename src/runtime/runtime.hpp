// The asynchronous runtime: an io_context run by a few worker threads for coroutines, and a
// separate pool for blocking work (files, keychain, clipboard decoding).
//
// NOTE: pitfalls of g++ 12 with asio 1.22 that bite here:
//  - After a cancellation every later co_await throws operation_aborted; call
//    `co_await asio::this_coro::reset_cancellation_state()` before awaiting clean-up work.
//  - No co_await inside a catch block: record the failure, leave the block, then await.
//  - Never invoke a capturing coroutine lambda on the spot (its captures die with the
//    temporary): hand the lambda itself to co_spawn, or use a free function with parameters.
//  - `as_tuple` lives in asio::experimental.
//  - An initiation (or any lambda) built inside a co_await expression is destroyed twice: name it
//    first and await it through await_initiation (runtime/initiate.hpp).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "runtime/initiate.hpp"

namespace korimel::runtime {

class Runtime {
public:
    // worker_threads == 0 picks a small number from the machine's cores.
    explicit Runtime(unsigned worker_threads = 0, unsigned blocking_threads = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return io_; }
    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::thread_pool& blocking_pool() { return blocking_; }

    // Stops accepting work, cancels what is queued and joins every thread. Idempotent.
    void shutdown();

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    asio::thread_pool blocking_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stopped_{false};
};

// Runs `fn` on the blocking pool and resumes the awaiting coroutine on its own executor with
// fn's result. Results are values in this program; should fn throw anyway, the exception is
// rethrown in the awaiting coroutine rather than lost on the pool thread.
template <class F>
auto run_blocking(asio::thread_pool& pool, F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using Slot = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto ex = co_await asio::this_coro::executor;
    auto initiation = [&pool, ex, &fn](auto handler) {
        asio::post(pool, [ex, &fn, handler = std::move(handler)]() mutable {
            std::exception_ptr error;
            std::optional<Slot> result;
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    result.emplace();
                } else {
                    result.emplace(fn());
                }
            } catch (...) {
                error = std::current_exception();
            }
            asio::post(ex, [handler = std::move(handler), error, result = std::move(result)]() mutable {
                std::move(handler)(error, std::move(result));
            });
        });
    };
    std::optional<Slot> out = co_await await_initiation<void(std::exception_ptr, std::optional<Slot>)>(initiation);
    if constexpr (!std::is_void_v<R>) co_return std::move(*out);
}

}  // namespace korimel::runtime

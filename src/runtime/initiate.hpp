// Awaiting a hand-written asynchronous operation (an asio initiation) from a coroutine.
//
// NOTE (g++ 12): an initiation built inside the co_await expression is destroyed twice, captures
// and all (a captured shared_ptr loses a reference). The parameter is an lvalue reference so that
// such a temporary does not compile: name the initiation first, then await it.
//
//   auto initiation = [state](auto handler) { ... };
//   co_await runtime::await_initiation<void(std::error_code)>(initiation);
#pragma once

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

namespace korimel::runtime {

// The operation completes with `Signature`; as with any asio operation awaited this way, a
// leading error_code or exception_ptr is thrown rather than returned. The initiation is copied
// into the operation, so the named one may go out of scope once the operation has started.
template <class Signature, class Initiation>
auto await_initiation(Initiation& initiation) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(initiation, asio::use_awaitable);
}

}  // namespace korimel::runtime

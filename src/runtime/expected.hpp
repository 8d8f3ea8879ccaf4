// Early-return helper for std::expected, in the spirit of TRY(): evaluates an expression that
// yields std::expected and returns its error from the enclosing function when it holds one.
#pragma once
#include <expected>
#include <utility>

#define KO_TRY(expr)                                                      \
    ({                                                                    \
        auto&& _ko_try = (expr);                                          \
        if (!_ko_try) return std::unexpected(std::move(_ko_try).error()); \
        std::move(_ko_try).value();                                       \
    })

// The same inside a coroutine returning asio::awaitable<std::expected<...>>.
#define KO_CO_TRY(expr)                                                      \
    ({                                                                       \
        auto&& _ko_try = (expr);                                             \
        if (!_ko_try) co_return std::unexpected(std::move(_ko_try).error()); \
        std::move(_ko_try).value();                                          \
    })

// Inside a coroutine, for a result that was just awaited: returns its error early and leaves
// the value in place. NOTE: g++ 12 miscompiles a co_await inside a statement expression (and
// inside an if condition), so KO_CO_TRY cannot take the await itself.
#define KO_CO_CHECK(result)                                                  \
    do {                                                                     \
        if (!(result)) co_return std::unexpected(std::move(result).error()); \
    } while (false)

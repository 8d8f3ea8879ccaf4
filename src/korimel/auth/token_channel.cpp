/*
 * A missing value from the receiver's next() becomes operation_aborted; an empty token, meaning
 * signed out, is returned as is.
 */
#include "korimel/auth/token_channel.hpp"

#include <asio/error.hpp>
#include <asio/system_error.hpp>

namespace korimel {

asio::awaitable<std::optional<AccessToken>> TokenChannel::Subscription::changed() {
    std::optional<Token> now = co_await receiver_.next();
    if (!now) throw asio::system_error(asio::error::operation_aborted);
    co_return std::move(*now);
}

}  // namespace korimel

// The newest access token (or none once signed out), as a runtime watch. A subscriber wakes on
// every change made after it subscribed and then reads the current value.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/watch.hpp"

namespace korimel {

struct AccessToken {
    std::string token;
    std::uint64_t expires_at = 0;  // seconds since the Unix epoch
    bool operator==(const AccessToken&) const = default;
};

class TokenChannel {
    using Token = std::optional<AccessToken>;

public:
    class Subscription {
    public:
        explicit Subscription(runtime::WatchReceiver<Token> receiver) : receiver_(std::move(receiver)) {}

        // Waits for the next change (or returns at once when one was missed) and gives the
        // session as it is then. Cancellable: throws operation_aborted when cancelled, and
        // also when the channel is gone, as no change can come any more.
        asio::awaitable<std::optional<AccessToken>> changed();

        std::optional<AccessToken> current() const { return receiver_.borrow(); }

    private:
        runtime::WatchReceiver<Token> receiver_;
    };

    void publish(std::optional<AccessToken> value) { tokens_.send(std::move(value)); }

    // Calls `on_change` on the publishing thread after every later change, for as long as the
    // returned handle is kept. A call already under way may still finish after the handle is gone.
    std::shared_ptr<void> watch(std::function<void()> on_change) const {
        return tokens_.on_change(std::move(on_change));
    }

    std::optional<AccessToken> current() const { return tokens_.borrow(); }

    Subscription subscribe() const { return Subscription(tokens_.subscribe()); }

private:
    runtime::WatchSender<Token> tokens_{std::nullopt};
};

}  // namespace korimel

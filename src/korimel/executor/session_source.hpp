// What the supervisor needs of the signed-in session: tokens, renewals and change notices. The
// application's session store is adapted to it; tests drive it directly.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/error.hpp"

namespace korimel {

struct UserToken {
    std::string user_id;
    std::string access_token;
};

// The session as it is now: signed out when there is no token.
struct SessionTokens {
    std::optional<std::string> user_id;
    std::optional<std::string> access_token;
};

class ExecutorSession {
public:
    virtual ~ExecutorSession() = default;
    // An access token valid for more than 120 s, with the user it belongs to.
    virtual asio::awaitable<Result<UserToken>> valid_access_token() = 0;
    // Renews the token unless another caller already replaced `stale`; the change is notified.
    virtual asio::awaitable<Result<std::string>> refresh_access_token(std::string stale) = 0;
    // Calls `on_change` (from any thread) after every later change of the session, for as long
    // as the returned subscription is kept.
    virtual std::shared_ptr<void> subscribe(std::function<void()> on_change) = 0;
    virtual SessionTokens current() = 0;
};

class SessionStore;

// The application's session store seen as an ExecutorSession. A token is only handed out with
// the account it belongs to: while the account is not yet known after a sign-in, the session
// reads as having no token.
std::shared_ptr<ExecutorSession> executor_session_of(std::shared_ptr<SessionStore> store);

}  // namespace korimel

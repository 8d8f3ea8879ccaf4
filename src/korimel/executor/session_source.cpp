/*
 * Adapts the application's SessionStore to ExecutorSession. Each access token is paired with the
 * signed-in account's id, and renewals and change subscriptions are passed through to the store.
 */
#include "korimel/executor/session_source.hpp"

#include "korimel/auth/session.hpp"

namespace korimel {

namespace {

class StoreSession final : public ExecutorSession {
public:
    explicit StoreSession(std::shared_ptr<SessionStore> store) : store_(std::move(store)) {}

    asio::awaitable<Result<UserToken>> valid_access_token() override {
        // A renewal or a sign-in between the two readings changes the token; read again so the
        // pair handed out always belongs together.
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto token = co_await store_->valid_access_token();
            KO_CO_CHECK(token);
            const SignedIn now = store_->signed_in();
            // A missing account or a missing access token reads as an expired session.
            if (!now.account || !now.access) co_return fail(ErrorKind::session_expired, kSessionExpired);
            // A match shows the token and the account came from the same state; after three
            // mismatches the call reports an expired session.
            if (now.access->token == *token) co_return UserToken{now.account->id, *token};
        }
        co_return fail(ErrorKind::session_expired, kSessionExpired);
    }

    asio::awaitable<Result<std::string>> refresh_access_token(std::string stale) override {
        auto renewed = co_await store_->refresh_access_token(std::optional<std::string>(std::move(stale)));
        KO_CO_CHECK(renewed);
        // Returns the store's current token rather than the value the renewal call returned.
        co_return store_->current_access_token();
    }

    std::shared_ptr<void> subscribe(std::function<void()> on_change) override {
        return store_->token_channel().watch(std::move(on_change));
    }

    SessionTokens current() override {
        const SignedIn now = store_->signed_in();
        // Returns empty tokens when either part is missing, the same as signed out.
        if (!now.account || !now.access) return {};
        return SessionTokens{now.account->id, now.access->token};
    }

private:
    std::shared_ptr<SessionStore> store_;
};

}  // namespace

std::shared_ptr<ExecutorSession> executor_session_of(std::shared_ptr<SessionStore> store) {
    return std::make_shared<StoreSession>(std::move(store));
}

}  // namespace korimel

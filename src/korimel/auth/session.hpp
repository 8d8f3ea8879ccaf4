// The session store: who is signed in to the Korimel service. It keeps the access token with
// its expiry and the signed-in account in memory, the refresh token only in the credential
// store, renews the access token on demand and from a background loop, and ends the session
// when the service refuses it (telling the pages through the session-expired notifier).
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "korimel/api/request.hpp"
#include "korimel/auth/token_channel.hpp"
#include "platform/credentials.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/error.hpp"

namespace korimel {

inline constexpr std::string_view kSessionExpired = "Your session has expired. Sign in again.";

struct Account {
    std::string id;
    std::string email;
    std::string role;
    bool operator==(const Account&) const = default;
};

// {"id", "email", "role"} in this order.
nlohmann::ordered_json account_json(const Account& account);

// The account and its access token as one consistent reading; the account is unknown for a
// moment after a sign-in, until it is loaded.
struct SignedIn {
    std::optional<Account> account;
    std::optional<AccessToken> access;
};

// The figures of renewal, injectable so tests take seconds.
struct SessionTiming {
    std::uint64_t valid_margin_secs = 120;  // valid_access_token renews at or below this
    std::uint64_t loop_margin_secs = 150;   // the background loop renews at or below this
    std::chrono::milliseconds loop_interval{20'000};
    std::uint64_t fallback_lifetime_secs = 600;  // expiry of a token whose "exp" can't be read
};

// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t unix_now_secs();

// The expiry of an access token: its payload's "exp", else now + fallback.
std::uint64_t access_token_expiry(std::string_view token, std::uint64_t now, std::uint64_t fallback_secs);

struct TokenPair {
    std::string access;
    std::string refresh;
};
// {"accessToken", "refreshToken"} texts; a token that could split an HTTP header (CR, LF, NUL)
// is refused like a missing one.
Result<TokenPair> parse_token_response(const nlohmann::json& body);

class SessionStore : public std::enable_shared_from_this<SessionStore> {
public:
    using Clock = std::function<std::uint64_t()>;

    SessionStore(ServiceConnection connection, std::shared_ptr<platform::CredentialStore> credentials,
                 std::function<void()> on_expired, SessionTiming timing = {}, Clock now = &unix_now_secs);

    const ServiceConnection& connection() const { return connection_; }
    const BaseUrl& api_base() const { return connection_.api_base; }
    platform::CredentialStore& credentials() const { return *credentials_; }
    const SessionTiming& timing() const { return timing_; }
    std::uint64_t now() const { return now_(); }

    // "refresh-token@" + credential origin of the API base.
    std::string refresh_token_account() const;

    // The signed-in account's id; session_expired when nobody is signed in.
    Result<std::string> require_user_id() const;
    std::optional<Account> account() const;
    std::optional<AccessToken> access() const;
    SignedIn signed_in() const;
    // The stored access token whatever its expiry; session_expired when there is none.
    Result<std::string> current_access_token() const;

    // An access token valid for more than the margin (120 s), renewing when needed.
    asio::awaitable<Result<std::string>> valid_access_token();

    // Renews the access token under the renewal lock. With a seen (stale) token, a renewal that
    // another task already made is taken as it is, without a request.
    asio::awaitable<Result<void>> refresh_access_token(std::optional<std::string> seen);

    // Sends like send_api_request with the bearer token; on 401 renews once and repeats; the
    // 2xx body or the error.
    asio::awaitable<Result<nlohmann::json>> send_authorized_request(std::string method, std::string path,
                                                                    std::optional<nlohmann::json> body = std::nullopt);

    // Ends the session locally (refresh token deleted, nothing in memory). Never fails.
    void clear_session();
    // Ends the session like clear_session, but a refresh token that could not be deleted (a
    // locked keyring) is the error: the next start would sign the artist back in.
    Result<void> end_session();

    // The refresh token this run last stored or used, for a sign-out whose keychain cannot be read.
    std::optional<std::string> held_refresh_token() const;

    // Tells the pages that the service ended the session.
    void notify_expired() const;

    // Serialises token renewals and the storing of new tokens.
    runtime::AsyncMutex& refresh_lock() { return refresh_lock_; }

    // Blocks until no renewal is in flight, at most `limit`; true when none is. Exit calls it
    // before the runtime stops: a renewal cut after the service rotated the refresh token
    // leaves the keychain holding one that the service refuses at the next start.
    bool wait_for_renewals(std::chrono::milliseconds limit);

    // The newest access token, none after sign-out.
    const TokenChannel& token_channel() const { return tokens_; }

    // --- Used by the account commands -------------------------------------------------------
    // A counter that every sign-out and sign-in moves on: work that began in an earlier
    // session must not change a later one.
    std::uint64_t generation() const;
    // Saves the tokens (caller holds refresh_lock). `new_sign_in` replaces the account (a
    // sign-in); otherwise it is kept (a renewal). With `expected_generation`, tokens from a
    // session that has since ended are dropped (session_expired) and nothing is stored.
    Result<void> store_session(const TokenPair& tokens, bool new_sign_in,
                               std::optional<std::uint64_t> expected_generation = std::nullopt);
    // Records the loaded account, unless the session changed since `generation`.
    bool set_account(Account account, std::uint64_t generation);
    // The launch's keychain lookup of the refresh token. `begin_launch_lookup` marks it under
    // way (so a restore that comes first waits for it instead of asking the keychain again);
    // `run_launch_lookup` makes the one blocking call, off the main thread.
    void begin_launch_lookup();
    void run_launch_lookup();
    // What auth_restore reads: the launch lookup's answer, taken once, unless the refresh token
    // was written or deleted since it was read; otherwise the keychain is asked now.
    struct RefreshLookup {
        std::optional<std::string> token;
        std::uint64_t writes = 0;  // credential_writes() when it was read
    };
    Result<RefreshLookup> restore_lookup();
    // Moves on with every save or delete of the refresh token.
    std::uint64_t credential_writes() const;

    // The renewal of auth_restore: a vanished refresh token does not send the event there. The
    // token `restore_lookup` found is used while no write came after it.
    asio::awaitable<Result<void>> refresh_for_restore(std::optional<RefreshLookup> found = std::nullopt);

    // Puts the store into the signed-in state in memory only (no credential store, no
    // service): for tests of other areas and for tools.
    void set_signed_in_for_tests(Account account, AccessToken access);

    // One lock per key, for operations that must not overlap per account (device registration).
    std::shared_ptr<runtime::AsyncMutex> keyed_lock(const std::string& key);

private:
    asio::awaitable<Result<void>> refresh(std::optional<std::string> seen, bool from_restore,
                                          std::optional<RefreshLookup> found);
    asio::awaitable<Result<void>> detached_refresh(std::optional<std::string> seen, bool from_restore,
                                                   std::optional<RefreshLookup> found = std::nullopt);
    Result<RefreshLookup> read_refresh_token();
    // clear_session only while the session is still `generation`; true when it cleared.
    bool clear_session_if(std::uint64_t generation);
    Result<void> clear_locked();

    ServiceConnection connection_;
    std::shared_ptr<platform::CredentialStore> credentials_;
    std::function<void()> on_expired_;
    SessionTiming timing_;
    Clock now_;

    // Held briefly, never across an await: the in-memory session.
    mutable std::shared_mutex state_mutex_;
    std::optional<AccessToken> access_;
    std::optional<Account> account_;
    std::optional<std::string> refresh_;

    // Serialises the writers of the session: held across a keychain write or delete and the
    // state change that goes with it, so that a sign-out and a late renewal cannot interleave.
    // Readers never take it: a keychain that waits (a prompt, a locked keyring) stalls no one
    // who only reads the session.
    std::mutex keychain_mutex_;
    // Held briefly, never across a keychain call: the generation.
    mutable std::mutex store_mutex_;
    std::uint64_t generation_ = 0;
    std::uint64_t credential_writes_ = 0;

    // The launch lookup: none, under way, or its answer waiting to be taken. The secret is held
    // only until the restore takes it.
    enum class LookupState { none, running, ready };
    std::mutex lookup_mutex_;
    std::condition_variable lookup_done_;
    LookupState lookup_state_ = LookupState::none;
    std::optional<Result<RefreshLookup>> lookup_;

    runtime::AsyncMutex refresh_lock_;
    TokenChannel tokens_;

    // Renewals begun and not yet ended, for wait_for_renewals.
    std::mutex renewals_mutex_;
    std::condition_variable renewals_ended_;
    int renewals_ = 0;

    std::mutex keyed_mutex_;
    std::map<std::string, std::shared_ptr<runtime::AsyncMutex>> keyed_locks_;
};

// The background renewal: every interval, renews an access token that expires within the loop
// margin. Runs until the awaiting task is cancelled (the program never cancels it).
asio::awaitable<void> run_session_refresh_loop(std::shared_ptr<SessionStore> session);

}  // namespace korimel

#include "korimel/auth/session.hpp"

#include <sodium.h>

#include <asio.hpp>
#include <chrono>

#include "runtime/json.hpp"
#include "runtime/log.hpp"

namespace korimel {

namespace {
constexpr std::string_view kAuthTarget = "korimel_lib::korimel::auth";
}

nlohmann::ordered_json account_json(const Account& account) {
    nlohmann::ordered_json out;
    out["id"] = account.id;
    out["email"] = account.email;
    out["role"] = account.role;
    return out;
}

std::uint64_t unix_now_secs() {
    auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::uint64_t access_token_expiry(std::string_view token, std::uint64_t now, std::uint64_t fallback_secs) {
    const std::uint64_t fallback = now + fallback_secs;
    auto first = token.find('.');
    if (first == std::string_view::npos) return fallback;
    auto payload = token.substr(first + 1);
    if (auto second = payload.find('.'); second != std::string_view::npos) payload = payload.substr(0, second);
    while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
    std::string bytes(payload.size(), '\0');
    size_t length = 0;
    // libsodium refuses non-zero trailing bits, as the strict decoding requires.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), payload.data(), payload.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return fallback;
    bytes.resize(length);
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fallback;
    auto it = json.find("exp");
    if (it == json.end()) return fallback;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return fallback;
}

Result<TokenPair> parse_token_response(const nlohmann::json& body) {
    const std::string* access = json::string_member(body, "accessToken");
    const std::string* refresh = json::string_member(body, "refreshToken");
    if (!access || !refresh || !header_safe(*access) || !header_safe(*refresh))
        return fail(ErrorKind::internal, kUnexpectedTokenResponse);
    return TokenPair{*access, *refresh};
}

SessionStore::SessionStore(ServiceConnection connection, std::shared_ptr<platform::CredentialStore> credentials,
                           std::function<void()> on_expired, SessionTiming timing, Clock now)
    : connection_(std::move(connection)),
      credentials_(std::move(credentials)),
      on_expired_(std::move(on_expired)),
      timing_(timing),
      now_(std::move(now)) {}

std::string SessionStore::refresh_token_account() const {
    return "refresh-token@" + credential_origin(connection_.api_base);
}

Result<std::string> SessionStore::require_user_id() const {
    std::shared_lock lock(state_mutex_);
    if (!account_) return fail(ErrorKind::session_expired, kSessionExpired);
    return account_->id;
}

std::optional<Account> SessionStore::account() const {
    std::shared_lock lock(state_mutex_);
    return account_;
}

std::optional<AccessToken> SessionStore::access() const {
    std::shared_lock lock(state_mutex_);
    return access_;
}

Result<std::string> SessionStore::current_access_token() const {
    std::shared_lock lock(state_mutex_);
    if (!access_) return fail(ErrorKind::session_expired, kSessionExpired);
    return access_->token;
}

asio::awaitable<Result<std::string>> SessionStore::valid_access_token() {
    auto self = shared_from_this();
    auto access = this->access();
    if (!access) co_return fail(ErrorKind::session_expired, kSessionExpired);
    if (access->expires_at > now() + timing_.valid_margin_secs) co_return access->token;
    auto renewed = co_await refresh_access_token(access->token);
    KO_CO_CHECK(renewed);
    co_return current_access_token();
}

asio::awaitable<Result<void>> SessionStore::refresh_access_token(std::optional<std::string> seen) {
    auto result = co_await detached_refresh(std::move(seen), false);
    co_return result;
}

asio::awaitable<Result<void>> SessionStore::refresh_for_restore(std::optional<RefreshLookup> found) {
    auto result = co_await detached_refresh(std::nullopt, true, std::move(found));
    co_return result;
}

std::uint64_t SessionStore::credential_writes() const {
    std::lock_guard lock(store_mutex_);
    return credential_writes_;
}

Result<SessionStore::RefreshLookup> SessionStore::read_refresh_token() {
    const std::uint64_t writes = credential_writes();
    auto token = KO_TRY(credentials_->read_credential(refresh_token_account()));
    return RefreshLookup{std::move(token), writes};
}

void SessionStore::begin_launch_lookup() {
    std::lock_guard lock(lookup_mutex_);
    lookup_state_ = LookupState::running;
    lookup_.reset();
}

void SessionStore::run_launch_lookup() {
    auto found = read_refresh_token();
    {
        std::lock_guard lock(lookup_mutex_);
        lookup_ = std::move(found);
        lookup_state_ = LookupState::ready;
    }
    lookup_done_.notify_all();
}

Result<SessionStore::RefreshLookup> SessionStore::restore_lookup() {
    std::optional<Result<RefreshLookup>> found;
    {
        // NOTE: a blocking wait, as the keychain call it stands for would be; the lookup runs
        // on a thread of its own, never on the one waiting here.
        std::unique_lock lock(lookup_mutex_);
        lookup_done_.wait(lock, [&] { return lookup_state_ != LookupState::running; });
        found = std::exchange(lookup_, std::nullopt);
        lookup_state_ = LookupState::none;
    }
    // A sign-in or sign-out since the lookup read the keychain makes its answer stale; so does
    // a failed lookup, which a second try may get past (a keyring unlocked meanwhile).
    if (found && *found && (*found)->writes == credential_writes()) return std::move(*found);
    return read_refresh_token();
}

asio::awaitable<Result<void>> SessionStore::detached_refresh(std::optional<std::string> seen, bool from_restore,
                                                             std::optional<RefreshLookup> found) {
    // The service rotates the refresh token on every renewal: a renewal cut short by its
    // caller's cancellation would leave the rotated-away token in the keychain and sign the
    // artist out at the next call. It therefore runs as its own task, out of the caller's
    // cancellation's reach; the caller only waits for it.
    auto executor = co_await asio::this_coro::executor;
    auto result = co_await asio::co_spawn(executor, refresh(std::move(seen), from_restore, std::move(found)),
                                          asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
    co_return result;
}

// NOTE: g++ 12 pairs this coroutine frame's sized delete with the wrong allocation function
// (-Wmismatched-new-delete); asio allocates and frees the frame through one pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Result<void>> SessionStore::refresh(std::optional<std::string> seen, bool from_restore,
                                                    std::optional<RefreshLookup> found) {
    auto self = shared_from_this();
    // Counted from here to the end of the frame, whether the renewal ends or its runtime stops.
    struct InFlight {
        SessionStore& store;
        explicit InFlight(SessionStore& s) : store(s) {
            std::lock_guard lock(store.renewals_mutex_);
            ++store.renewals_;
        }
        ~InFlight() {
            std::lock_guard lock(store.renewals_mutex_);
            if (--store.renewals_ == 0) store.renewals_ended_.notify_all();
        }
    } in_flight(*this);
    auto guard = co_await refresh_lock_.lock();
    const std::uint64_t generation = this->generation();

    if (seen) {
        auto access = this->access();
        if (access && access->token != *seen && access->expires_at > now() + timing_.valid_margin_secs)
            co_return Result<void>{};
    }

    // A token read before this renewal held the lock counts only while nothing wrote since.
    if (!found || found->writes != credential_writes()) found = KO_CO_TRY(read_refresh_token());
    auto& refresh_token = found->token;
    if (!refresh_token) {
        // A session that was signed in loses its refresh token: the pages must hear that it
        // ended, or they keep showing the artist signed in while every call fails. The restore
        // at start-up is the exception: nothing was shown yet.
        bool had_session = access().has_value() || account().has_value();
        bool cleared = clear_session_if(generation);
        if (cleared && had_session && !from_restore) notify_expired();
        co_return fail(ErrorKind::session_expired, kSessionExpired);
    }

    {
        std::unique_lock lock(state_mutex_);
        refresh_ = *refresh_token;
    }
    nlohmann::json body = {{"refreshToken", *refresh_token}};
    auto answer = co_await send_api_request(connection_, std::string("POST"), std::string("/auth/refresh"),
                                            std::nullopt, std::move(body));
    KO_CO_CHECK(answer);
    if (answer->status == 401) {
        // Refused after a sign-out that happened meanwhile: the session is already gone.
        if (clear_session_if(generation)) notify_expired();
        co_return fail(ErrorKind::session_expired, kSessionExpired);
    }
    auto checked = KO_CO_TRY(check_api_response(std::move(*answer)));
    auto tokens = KO_CO_TRY(parse_token_response(checked));
    co_return store_session(tokens, false, generation);
}
#pragma GCC diagnostic pop

bool SessionStore::wait_for_renewals(std::chrono::milliseconds limit) {
    std::unique_lock lock(renewals_mutex_);
    return renewals_ended_.wait_for(lock, limit, [&] { return renewals_ == 0; });
}

std::uint64_t SessionStore::generation() const {
    std::lock_guard lock(store_mutex_);
    return generation_;
}

Result<void> SessionStore::store_session(const TokenPair& tokens, bool new_sign_in,
                                         std::optional<std::uint64_t> expected_generation) {
    std::lock_guard writer(keychain_mutex_);
    // NOTE: a renewal that finishes after a sign-out must not bring the session back: its
    // tokens are dropped, and no refresh token is written. Every change of the generation is
    // made by a writer, so it cannot move while this one holds the writers' lock.
    if (expected_generation && *expected_generation != generation())
        return fail(ErrorKind::session_expired, kSessionExpired);
    if (auto saved = credentials_->save_credential(refresh_token_account(), tokens.refresh); !saved)
        return std::unexpected(saved.error());
    {
        std::lock_guard store(store_mutex_);
        ++credential_writes_;
    }
    AccessToken access{tokens.access, access_token_expiry(tokens.access, now(), timing_.fallback_lifetime_secs)};
    {
        std::lock_guard store(store_mutex_);
        std::unique_lock lock(state_mutex_);
        access_ = access;
        refresh_ = tokens.refresh;
        // A sign-in replaces the account: the previous one must not answer require_user_id.
        if (new_sign_in) {
            account_.reset();
            ++generation_;
        }
    }
    tokens_.publish(access);
    return {};
}

bool SessionStore::set_account(Account account, std::uint64_t generation) {
    std::lock_guard writer(keychain_mutex_);
    std::lock_guard store(store_mutex_);
    if (generation != generation_) return false;
    std::optional<AccessToken> access;
    {
        std::unique_lock lock(state_mutex_);
        if (!access_) return false;
        account_ = std::move(account);
        access = access_;
    }
    // Knowing whose token it is counts as a change: holders that only pass on tokens of one
    // account wait for it.
    tokens_.publish(std::move(access));
    return true;
}

SignedIn SessionStore::signed_in() const {
    std::shared_lock lock(state_mutex_);
    return SignedIn{account_, access_};
}

void SessionStore::clear_session() {
    std::lock_guard writer(keychain_mutex_);
    (void)clear_locked();
}

Result<void> SessionStore::end_session() {
    std::lock_guard writer(keychain_mutex_);
    return clear_locked();
}

std::optional<std::string> SessionStore::held_refresh_token() const {
    std::shared_lock lock(state_mutex_);
    return refresh_;
}

bool SessionStore::clear_session_if(std::uint64_t generation) {
    std::lock_guard writer(keychain_mutex_);
    if (generation != this->generation()) return false;
    (void)clear_locked();
    return true;
}

// The caller holds the writers' lock. The session ends in memory first, so readers see the
// artist signed out while the keychain still works on the delete.
Result<void> SessionStore::clear_locked() {
    {
        std::lock_guard store(store_mutex_);
        std::unique_lock lock(state_mutex_);
        ++generation_;
        access_.reset();
        account_.reset();
        refresh_.reset();
    }
    tokens_.publish(std::nullopt);
    auto deleted = credentials_->delete_credential(refresh_token_account());
    // Counted once the item is gone: a lookup that read it before the delete is then stale.
    std::lock_guard store(store_mutex_);
    ++credential_writes_;
    return deleted;
}

void SessionStore::notify_expired() const {
    if (on_expired_) on_expired_();
}

void SessionStore::set_signed_in_for_tests(Account account, AccessToken access) {
    std::lock_guard writer(keychain_mutex_);
    std::lock_guard store(store_mutex_);
    ++generation_;
    {
        std::unique_lock lock(state_mutex_);
        access_ = access;
        account_ = std::move(account);
    }
    tokens_.publish(access);
}

std::shared_ptr<runtime::AsyncMutex> SessionStore::keyed_lock(const std::string& key) {
    std::lock_guard lock(keyed_mutex_);
    auto& slot = keyed_locks_[key];
    if (!slot) slot = std::make_shared<runtime::AsyncMutex>();
    return slot;
}

// NOTE: g++ 12 pairs this coroutine frame's sized delete with the wrong allocation function
// (-Wmismatched-new-delete); asio allocates and frees the frame through one pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Result<nlohmann::json>> SessionStore::send_authorized_request(std::string method, std::string path,
                                                                              std::optional<nlohmann::json> body) {
    auto self = shared_from_this();
    const std::uint64_t generation = this->generation();
    auto token = co_await valid_access_token();
    KO_CO_CHECK(token);
    auto answer = co_await send_api_request(connection_, method, path, *token, body);
    KO_CO_CHECK(answer);
    if (answer->status != 401) co_return check_api_response(std::move(*answer));

    auto renewed = co_await refresh_access_token(*token);
    KO_CO_CHECK(renewed);
    auto fresh = KO_CO_TRY(current_access_token());
    answer = co_await send_api_request(connection_, method, path, fresh, body);
    KO_CO_CHECK(answer);
    if (answer->status != 401) co_return check_api_response(std::move(*answer));
    if (clear_session_if(generation)) notify_expired();
    co_return fail(ErrorKind::session_expired, kSessionExpired);
}
#pragma GCC diagnostic pop

asio::awaitable<void> run_session_refresh_loop(std::shared_ptr<SessionStore> session) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(session->timing().loop_interval);
        co_await timer.async_wait(asio::use_awaitable);
        auto access = session->access();
        if (!access || access->expires_at > session->now() + session->timing().loop_margin_secs) continue;
        auto renewed = co_await session->refresh_access_token(access->token);
        if (!renewed)
            log::target(kAuthTarget)->warn("Access token renewal failed: {}", display_name(renewed.error().kind));
    }
}

}  // namespace korimel

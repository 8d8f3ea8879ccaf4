/*
 * Sends the JSON bodies of the account endpoints to the service and turns their answers into
 * results. Sign-up and verification go out without a bearer token through post_plain. A sign-in
 * stores the new tokens under the session's renewal lock and then loads the account. load_account
 * records that account only if the session's generation has not moved since the request began. A
 * restore renews the refresh token found by the launch lookup, and a sign-out ends the session
 * locally before it asks the service to revoke the token.
 */
#include "korimel/auth/account.hpp"

#include <cctype>

#include "runtime/json.hpp"
#include "runtime/trim.hpp"

namespace korimel {

namespace {

// No bearer token is sent (std::nullopt). check_api_response turns a non-2xx answer into an error,
// so callers only see a 2xx body.
asio::awaitable<Result<nlohmann::json>> post_plain(std::shared_ptr<SessionStore> session, std::string path,
                                                   nlohmann::json body) {
    auto answer =
        co_await send_api_request(session->connection(), "POST", std::move(path), std::nullopt, std::move(body));
    KO_CO_CHECK(answer);
    co_return check_api_response(std::move(*answer));
}

}  // namespace

// Keeps only ASCII digits in order, e.g. "12 34-56" gives "123456"; a code without digits gives an
// empty string.
std::string verification_digits(std::string_view code) {
    std::string out;
    for (char c : code)
        if (c >= '0' && c <= '9') out.push_back(c);
    return out;
}

asio::awaitable<Result<Account>> load_account(std::shared_ptr<SessionStore> session) {
    // Read before the GET, so a sign-out or new sign-in while the request is out moves the
    // generation and set_account refuses this answer.
    const std::uint64_t generation = session->generation();
    auto body = co_await session->send_authorized_request(std::string("GET"), std::string("/account"));
    KO_CO_CHECK(body);
    auto* id = json::string_member(*body, "id");
    auto* email = json::string_member(*body, "email");
    auto* role = json::string_member(*body, "role");
    // A missing or non-text id, email or role makes the whole answer unusable.
    if (!id || !email || !role) co_return fail(ErrorKind::internal, kUnexpectedAccount);
    Account account{*id, *email, *role};
    // A sign-out (or another sign-in) while the account was on its way wins.
    if (!session->set_account(account, generation)) co_return fail(ErrorKind::session_expired, kSessionExpired);
    co_return account;
}

asio::awaitable<Result<std::string>> register_account(std::shared_ptr<SessionStore> session, std::string email,
                                                      std::string password) {
    // Only the email is trimmed; the password goes out exactly as typed.
    nlohmann::json request = {{"email", std::string(trim(email))}, {"password", password}};
    auto body = co_await post_plain(session, std::string("/auth/register"), std::move(request));
    KO_CO_CHECK(body);
    if (auto* id = json::string_member(*body, "registrationId")) co_return *id;
    co_return fail(ErrorKind::internal, kNoRegistrationId);
}

asio::awaitable<Result<void>> verify_email(std::shared_ptr<SessionStore> session, std::string registration_id,
                                           std::string code) {
    nlohmann::json request = {{"registrationId", std::string(trim(registration_id))},
                              {"code", verification_digits(code)}};
    auto body = co_await post_plain(session, std::string("/auth/verify-email"), std::move(request));
    KO_CO_CHECK(body);
    co_return Result<void>{};
}

asio::awaitable<Result<void>> resend_verification(std::shared_ptr<SessionStore> session, std::string registration_id) {
    nlohmann::json request = {{"registrationId", std::string(trim(registration_id))}};
    auto body = co_await post_plain(session, std::string("/auth/resend-verification"), std::move(request));
    KO_CO_CHECK(body);
    co_return Result<void>{};
}

asio::awaitable<Result<Account>> login(std::shared_ptr<SessionStore> session, std::string email, std::string password) {
    nlohmann::json request = {{"email", std::string(trim(email))}, {"password", password}};
    auto body = co_await post_plain(session, std::string("/auth/login"), std::move(request));
    KO_CO_CHECK(body);
    auto tokens = parse_token_response(*body);
    KO_CO_CHECK(tokens);
    {
        // Storing under the renewal lock keeps a renewal in flight from interleaving with the new
        // tokens. The guard is released at the end of this block, before the account is loaded.
        auto guard = co_await session->refresh_lock().lock();
        auto stored = session->store_session(*tokens, /*new_sign_in=*/true);
        KO_CO_CHECK(stored);
    }
    auto account = co_await load_account(session);
    co_return account;
}

asio::awaitable<Result<std::optional<Account>>> restore(std::shared_ptr<SessionStore> session) {
    auto stored = KO_CO_TRY(session->restore_lookup());
    // No refresh token stored means nobody to restore: an empty result, not an error.
    if (!stored.token) co_return std::optional<Account>();
    auto renewed = co_await session->refresh_for_restore(std::move(stored));
    if (!renewed) {
        // A refused or vanished session also means nothing to restore; any other failure is passed
        // on.
        if (renewed.error().kind == ErrorKind::session_expired) co_return std::optional<Account>();
        co_return std::unexpected(renewed.error());
    }
    auto account = co_await load_account(session);
    KO_CO_CHECK(account);
    co_return std::optional<Account>(std::move(*account));
}

asio::awaitable<Result<void>> logout(std::shared_ptr<SessionStore> session, StopExecutor stop_executor) {
    // The executor is stopped and awaited before anything about the session changes.
    if (stop_executor) co_await stop_executor();
    auto stored = session->credentials().read_credential(session->refresh_token_account());
    // A keychain that cannot be read (locked) must not spare the token from the service's
    // revocation: the one this run holds is revoked instead.
    std::optional<std::string> token = stored ? *stored : session->held_refresh_token();
    // The session ends locally first: a renewal still in flight then finds it gone and stores
    // nothing, and a stalled service cannot keep the artist signed in.
    auto cleared = session->end_session();
    // A keychain that reads fine but holds no token leaves token empty, so no revocation is sent
    // even if this run held one.
    if (token) {
        nlohmann::json request = {{"refreshToken", *token}};
        auto answer = co_await send_api_request(session->connection(), std::string("POST"), std::string("/auth/logout"),
                                                std::nullopt, std::move(request));
        (void)answer;  // whatever the service says, the session has ended here
    }
    // Only the local end decides the result: a refresh token the keychain would not delete is the
    // error.
    co_return cleared;
}

}  // namespace korimel

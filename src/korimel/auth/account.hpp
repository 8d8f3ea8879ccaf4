// The account operations behind the auth commands: register, verify, sign in and out, restore.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korimel/auth/session.hpp"

namespace korimel {

inline constexpr std::string_view kNoRegistrationId = "The API did not return a registration ID";
inline constexpr std::string_view kUnexpectedAccount = "The API returned an unexpected account response.";

// GET /account and record it in the session.
asio::awaitable<Result<Account>> load_account(std::shared_ptr<SessionStore> session);

asio::awaitable<Result<std::string>> register_account(std::shared_ptr<SessionStore> session, std::string email,
                                                      std::string password);
asio::awaitable<Result<void>> verify_email(std::shared_ptr<SessionStore> session, std::string registration_id,
                                           std::string code);
asio::awaitable<Result<void>> resend_verification(std::shared_ptr<SessionStore> session, std::string registration_id);
asio::awaitable<Result<Account>> login(std::shared_ptr<SessionStore> session, std::string email, std::string password);
// The stored session resumed, or none when there is none to resume.
asio::awaitable<Result<std::optional<Account>>> restore(std::shared_ptr<SessionStore> session);

// Stops the local executor and waits for it; given by the caller so that this layer does not
// depend on the executor's.
using StopExecutor = std::function<asio::awaitable<void>()>;
// Signs out: no refresh token is stored afterwards whatever was in flight. The session always
// ends in memory; a refresh token the keychain would not delete is the error.
asio::awaitable<Result<void>> logout(std::shared_ptr<SessionStore> session, StopExecutor stop_executor);

// Only the digits of a typed verification code.
std::string verification_digits(std::string_view code);

}  // namespace korimel

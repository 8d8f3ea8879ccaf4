// The account operations against the stand-in: register, verify, resend, sign in and out,
// restore, and the faults of a literal reading.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "korimel/auth/account.hpp"
#include "support.hpp"

using namespace korimel;
using namespace service_test;
using namespace std::chrono_literals;

class Account_ : public ::testing::Test {
protected:
    runtime::Runtime rt{2, 1};
    Standin standin;
    SessionFixture f{standin.base_url()};
};

TEST_F(Account_, RegisterVerifyAndSignIn) {
    auto id = run(rt, register_account(f.session, "  new@korimel.test \t", "password1"));
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_FALSE(standin.wait_for_log("verification code for new@korimel.test").empty());

    // A wrong code arrives as not_found; resend gives a fresh code.
    auto wrong = run(rt, verify_email(f.session, *id, "000000x"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, ErrorKind::not_found);
    ASSERT_TRUE(run(rt, resend_verification(f.session, " " + *id + " ")));
    auto code = standin.verification_code(*id);
    // Typed with a space and a dash: only the digits are sent.
    std::string typed = code.substr(0, 3) + " -" + code.substr(3);
    ASSERT_TRUE(run(rt, verify_email(f.session, "  " + *id, typed)));

    auto account = run(rt, login(f.session, " new@korimel.test ", "password1"));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, "new@korimel.test");
    EXPECT_EQ(f.session->require_user_id().value(), account->id);
    EXPECT_EQ(f.store->items().count("refresh-token@" + credential_origin(f.session->api_base())), 1u);
    EXPECT_EQ(account_json(*account).dump(),
              R"({"id":")" + account->id + R"(","email":"new@korimel.test","role":"user"})");

    // Already taken: conflict; bad input: validation with details.
    auto again = run(rt, register_account(f.session, "new@korimel.test", "password1"));
    EXPECT_EQ(again.error().kind, ErrorKind::conflict);
    auto bad = run(rt, register_account(f.session, "nope", "x"));
    EXPECT_EQ(bad.error().kind, ErrorKind::validation);
    EXPECT_EQ(bad.error().details.size(), 2u);
    EXPECT_EQ(verification_digits("12 34-56ab"), "123456");
    EXPECT_EQ(verification_digits("abc"), "");
}

TEST_F(Account_, WrongPasswordIsUnauthorizedAndLeavesTheSession) {
    auto r = run(rt, login(f.session, kEmail, "wrong"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::unauthorized);
    EXPECT_EQ(r.error().message, "Wrong e-mail address or password.");
    EXPECT_TRUE(f.store->items().empty());
    EXPECT_EQ(*f.expired, 0);
}

TEST_F(Account_, SignInReplacesThePreviousAccount) {
    ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
    auto first = f.session->require_user_id().value();
    // The second account's own load fails: the first account must not answer for it.
    auto id = run(rt, register_account(f.session, "second@korimel.test", "password2")).value();
    ASSERT_TRUE(run(rt, verify_email(f.session, id, standin.verification_code(id))));
    standin.switches({{"html500", {"/account"}}});
    auto second = run(rt, login(f.session, "second@korimel.test", "password2"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::http);
    auto user = f.session->require_user_id();
    ASSERT_FALSE(user) << "still answers " << first;
    EXPECT_EQ(user.error().kind, ErrorKind::session_expired);
    // The tokens of the new sign-in are kept (tokens only).
    EXPECT_TRUE(f.session->access());
}

TEST_F(Account_, RestorePaths) {
    // First run: no item, no request.
    standin.reset_counts();
    auto none = run(rt, restore(f.session));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(standin.count("POST /auth/refresh"), 0);

    ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
    auto expected = f.session->account();
    // A fresh run with the same credential store resumes the session.
    SessionFixture next{standin.base_url()};
    next.store = f.store;
    next.session = std::make_shared<SessionStore>(next.session->connection(), f.store, [] {});
    auto resumed = run(rt, restore(next.session));
    ASSERT_TRUE(resumed && *resumed);
    EXPECT_EQ(**resumed, *expected);

    // Unreachable: network error and the item stays.
    standin.stop();
    auto down = run(rt, restore(next.session));
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().kind, ErrorKind::network);
    EXPECT_EQ(f.store->items().size(), 1u);
}

TEST_F(Account_, RestoreRefusedClearsAndNotifiesOnce) {
    ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
    standin.post("/_standin/revoke-refresh");
    auto r = run(rt, restore(f.session));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_TRUE(f.store->items().empty());
    EXPECT_EQ(*f.expired, 1);

    f.store->fail_read = new_korimel_error(ErrorKind::storage, platform::kCredentialReadFailed);
    auto broken = run(rt, restore(f.session));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, ErrorKind::storage);
}

namespace {

// Counts the keychain reads: the launch lookup must be the only one behind a restore.
class CountingKeychain : public platform::MemoryCredentialStore {
public:
    Result<std::optional<std::string>> read_credential(std::string_view account) override {
        ++reads;
        return MemoryCredentialStore::read_credential(account);
    }
    std::atomic<int> reads{0};
};

}  // namespace

TEST_F(Account_, RestoreIsAnsweredByTheLaunchLookup) {
    ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
    const auto expected = f.session->account();
    const auto item = f.session->refresh_token_account();

    // The next launch: the restore may come before the lookup ran or after; either way it waits
    // for the lookup and asks the keychain nothing more, its renewal included.
    auto keychain = std::make_shared<CountingKeychain>();
    keychain->put(item, f.store->items().at(item));
    auto session = std::make_shared<SessionStore>(f.session->connection(), keychain, [] {});
    session->begin_launch_lookup();
    Result<std::optional<Account>> resumed = std::nullopt;
    std::thread page([&] { resumed = run(rt, restore(session)); });
    session->run_launch_lookup();
    page.join();
    ASSERT_TRUE(resumed && *resumed) << (resumed ? "signed out" : resumed.error().message);
    EXPECT_EQ(**resumed, *expected);
    EXPECT_EQ(keychain->reads, 1);

    // Whatever changed the keychain after the lookup wins over its answer.
    struct Case {
        const char* name;
        bool stored_at_launch;
        std::function<void(std::shared_ptr<SessionStore>)> meanwhile;
        bool restored;
    };
    const Case cases[] = {
        {"sign-in after the lookup found nothing", false,
         [&](auto s) { ASSERT_TRUE(run(rt, login(s, kEmail, kPassword))); }, true},
        {"sign-out after the lookup found a token", true, [&](auto s) { ASSERT_TRUE(run(rt, logout(s, {}))); }, false},
        {"a renewal after the lookup rotated the token", true,
         [&](auto s) { ASSERT_TRUE(run(rt, s->refresh_access_token(std::nullopt))); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<CountingKeychain>();
        auto s = std::make_shared<SessionStore>(f.session->connection(), store, [] {});
        if (c.stored_at_launch) {
            ASSERT_TRUE(run(rt, login(s, kEmail, kPassword)));
            s = std::make_shared<SessionStore>(f.session->connection(), store, [] {});
        }
        s->begin_launch_lookup();
        s->run_launch_lookup();
        c.meanwhile(s);
        standin.reset_counts();
        auto r = run(rt, restore(s));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->has_value(), c.restored);
        EXPECT_EQ(store->items().count(item), c.restored ? 1u : 0u);
        // A stale token would have gone to the service and been refused there.
        EXPECT_EQ(standin.count("POST /auth/refresh"), c.restored ? 1 : 0);
    }
}

TEST_F(Account_, LogoutStopsTheExecutorAndEndsTheSession) {
    ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
    standin.reset_counts();
    bool stopped = false, signed_in_while_stopping = false;
    auto session = f.session;
    EXPECT_TRUE(run(rt, logout(f.session, [&]() -> asio::awaitable<void> {
                        stopped = true;
                        signed_in_while_stopping = session->require_user_id().has_value();
                        co_return;
                    })));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(signed_in_while_stopping);
    EXPECT_EQ(standin.count("POST /auth/logout"), 1);
    EXPECT_EQ(standin.get("/_standin/refresh-tokens")["count"], 0);
    EXPECT_TRUE(f.store->items().empty());
    EXPECT_FALSE(f.session->access());
    EXPECT_EQ(*f.expired, 0);

    // No stored token: no request, still signed out.
    standin.reset_counts();
    EXPECT_TRUE(run(rt, logout(f.session, {})));
    EXPECT_EQ(standin.count("POST /auth/logout"), 0);
}

TEST_F(Account_, LogoutWithTheServiceDownOrStalled) {
    ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
    // The restore goes through the same idle limit: long beside a pause of a loaded machine.
    const auto idle = 3s;
    SessionFixture stalled{standin.base_url(), {}, &unix_now_secs, idle};
    stalled.store = f.store;
    stalled.session = std::make_shared<SessionStore>(connect(standin.base_url(), idle), f.store, [] {});
    ASSERT_TRUE(run(rt, restore(stalled.session)));
    standin.switches({{"stall", {"/auth/logout"}}});
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(run(rt, logout(stalled.session, {})));
    // The idle limit ended the stalled sign-out, before the program's would have (the stall never
    // ends).
    EXPECT_LT(std::chrono::steady_clock::now() - started, korimel::HttpClientSettings{}.exchange_idle_timeout);
    EXPECT_TRUE(f.store->items().empty());
    EXPECT_FALSE(stalled.session->access());
    standin.switches({{"reset", true}});

    ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
    standin.stop();
    EXPECT_TRUE(run(rt, logout(f.session, {})));
    EXPECT_TRUE(f.store->items().empty());
    EXPECT_FALSE(f.session->require_user_id());
}

TEST_F(Account_, SignOutWinsOverARenewalInFlight) {
    ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
    // The service answers the renewal well after the sign-out, even on a loaded machine.
    standin.switches({{"delayMs", {{"/auth/refresh", 3000}}}});
    const int before = standin.count("POST /auth/refresh");
    auto renewal = asio::co_spawn(rt.executor(), f.session->refresh_access_token(std::nullopt), asio::use_future);
    ASSERT_TRUE(standin.wait_for_count("POST /auth/refresh", before + 1));  // the renewal waits for the service
    EXPECT_TRUE(run(rt, logout(f.session, {})));
    auto renewed = renewal.get();
    EXPECT_FALSE(renewed);
    // Nothing brings the session back: no refresh token stored, nothing in memory.
    EXPECT_TRUE(f.store->items().empty());
    EXPECT_FALSE(f.session->access());
    EXPECT_FALSE(f.session->require_user_id());
    EXPECT_EQ(*f.expired, 0);
    SessionStore next(f.session->connection(), f.store, [] {});
    EXPECT_FALSE(f.store->read_credential(next.refresh_token_account()).value());
}

TEST_F(Account_, SignOutWinsOverAnAccountLoadInFlight) {
    standin.switches({{"delayMs", {{"/account", 3000}}}});
    const int before = standin.count("GET /account");
    auto signing_in = asio::co_spawn(rt.executor(), login(f.session, kEmail, kPassword), asio::use_future);
    ASSERT_TRUE(standin.wait_for_count("GET /account", before + 1));  // the account load waits for the service
    EXPECT_TRUE(run(rt, logout(f.session, {})));
    auto account = signing_in.get();
    EXPECT_FALSE(account);
    EXPECT_FALSE(f.session->require_user_id());
    EXPECT_TRUE(f.store->items().empty());
}

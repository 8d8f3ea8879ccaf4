// Session store: token expiry, renewal boundaries, the collapse of concurrent renewals, and the
// ways a session ends.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <sodium.h>

#include "korimel/auth/account.hpp"
#include "korimel/auth/session.hpp"
#include "support.hpp"

using namespace korimel;
using namespace service_test;
using namespace std::chrono_literals;

namespace {
std::string b64url(const std::string& bytes) {
    // sodium_base64_encoded_len counts the terminating NUL, so the buffer is one byte longer than
    // the text. The resize to strlen below drops that byte.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}
// Only the middle part matters to access_token_expiry; the header and signature are fixed texts.
std::string jwt(const std::string& payload) { return "h." + b64url(payload) + ".sig"; }
}  // namespace

// The expiry comes from an integer exp in the payload, otherwise it is now plus the fallback. With
// now at 1,000,000 and a fallback of 600, that gives 1,000,600. A missing signature part and
// trailing "=" are accepted, while a non-object payload, a fractional or negative exp, a missing
// exp, or undecodable text all take the fallback.
TEST(AccessToken, ExpiryFromPayloadOrTenMinutes) {
    const std::uint64_t now = 1'000'000;
    struct Case {
        std::string token;
        std::uint64_t expiry;
    };
    const Case cases[] = {
        {jwt(R"({"exp":1234567})"), 1234567},
        {"h." + b64url(R"({"exp":1234567})"), 1234567},  // no signature part
        {jwt(R"({"exp":1234567})") + "==", 1234567},
        {"h." + b64url(R"({"exp":99})") + "==.s", 99},  // "=" padding ignored
        {"nodots", now + 600},
        {jwt("not json"), now + 600},
        {jwt(R"({"exp":1.5})"), now + 600},
        {jwt(R"({"exp":-3})"), now + 600},
        {jwt(R"({"sub":"x"})"), now + 600},
        {jwt(R"([1])"), now + 600},
        {"h.!!!.s", now + 600},
    };
    for (const auto& c : cases) EXPECT_EQ(access_token_expiry(c.token, now, 600), c.expiry) << c.token;
    // "e30" is "{}"; "e31" has non-zero trailing bits and must be refused.
    EXPECT_EQ(access_token_expiry("h.e31.s", now, 600), now + 600);
}

TEST(AccessToken, TokenResponseNeedsTwoHeaderSafeTexts) {
    // Empty strings pass, so only the type and the characters are checked, not the length.
    EXPECT_TRUE(parse_token_response({{"accessToken", ""}, {"refreshToken", ""}}));
    EXPECT_FALSE(parse_token_response({{"accessToken", "a"}}));
    EXPECT_FALSE(parse_token_response({{"accessToken", 1}, {"refreshToken", "r"}}));
    EXPECT_FALSE(parse_token_response(nullptr));
    // Tokens go into request headers, so carriage return, line feed and NUL are refused; the NUL
    // case needs the explicit length of 3 to keep the byte.
    for (const std::string& bad : {std::string("a\r\nX: y"), std::string("a\nb"), std::string("a\0b", 3)}) {
        auto r = parse_token_response({{"accessToken", bad}, {"refreshToken", "r"}});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "The API returned an unexpected token response.");
    }
    auto nul = parse_token_response({{"accessToken", "a"}, {"refreshToken", std::string("r\0", 2)}});
    // The same NUL rule applies to the refresh token.
    EXPECT_FALSE(nul);
}

TEST(SessionStore, SignedOutAndTestSignIn) {
    auto conn = connect("http://127.0.0.1:9");
    SessionStore s(conn, std::make_shared<platform::MemoryCredentialStore>(), {});
    auto id = s.require_user_id();
    ASSERT_FALSE(id);
    // A store that was never signed in answers with session_expired, the same kind as a session
    // that ended.
    EXPECT_EQ(id.error().kind, ErrorKind::session_expired);
    EXPECT_EQ(id.error().message, "Your session has expired. Sign in again.");
    // The access token given here expires an hour from now, so it counts as current without any
    // renewal.
    s.set_signed_in_for_tests({"u1", "a@b", "user"}, {"tok", unix_now_secs() + 3600});
    EXPECT_EQ(s.require_user_id().value(), "u1");
    EXPECT_EQ(s.current_access_token().value(), "tok");
    // The account name is "refresh-token@" followed by the base URL; port 9 is never contacted in
    // this test.
    EXPECT_EQ(s.refresh_token_account(), "refresh-token@http://127.0.0.1:9");
}

class Session : public ::testing::Test {
protected:
    runtime::Runtime rt{2, 1};
    Standin standin;
    // The session's clock: the real one while zero, else stopped at that second.
    std::shared_ptr<std::atomic<std::uint64_t>> stopped_at = std::make_shared<std::atomic<std::uint64_t>>(0);
    // From the tests below, a request renews at 120 seconds left and the loop renews at 150
    // seconds left. The loop passes every 50 ms, since 300 ms is six passes. The clock lambda
    // returns the stopped second while it is non-zero.
    SessionFixture f{standin.base_url(), SessionTiming{120, 150, 50ms, 600},
                     [c = stopped_at] { return c->load() ? c->load() : unix_now_secs(); }};

    void sign_in() { ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword))); }
    // This needs a signed-in session, because access() is dereferenced.
    std::uint64_t expiry() { return f.session->access()->expires_at; }
    // Stops the session's clock where the token has `left` seconds.
    void leave(std::uint64_t left) { *stopped_at = expiry() - left; }
};

TEST_F(Session, ValidTokenRenewsAtOneHundredTwentySecondsNotAbove) {
    sign_in();
    auto first = f.session->current_access_token().value();
    standin.reset_counts();
    leave(121);
    // At 121 seconds left the token is returned unchanged and no renewal is sent.
    EXPECT_EQ(run(rt, f.session->valid_access_token()).value(), first);
    EXPECT_EQ(standin.count("POST /auth/refresh"), 0);
    leave(120);
    // At exactly 120 seconds left the request renews, so the rule is to renew at 120 or fewer.
    auto renewed = run(rt, f.session->valid_access_token()).value();
    EXPECT_NE(renewed, first);
    EXPECT_EQ(standin.count("POST /auth/refresh"), 1);
    // The refresh token rotated and the new one is kept.
    EXPECT_EQ(f.store->items().size(), 1u);
}

TEST_F(Session, LoopRenewsAtOneHundredFiftySecondsNotAbove) {
    sign_in();
    standin.reset_counts();
    leave(151);
    asio::co_spawn(rt.executor(), run_session_refresh_loop(f.session), asio::detached);
    std::this_thread::sleep_for(300ms);  // six passes
    EXPECT_EQ(standin.count("POST /auth/refresh"), 0);
    // The subscription is taken before the clock moves to 150, so the renewal's change cannot be
    // missed.
    auto sub = f.session->token_channel().subscribe();
    leave(150);
    auto changed = run(rt, sub.changed());
    ASSERT_TRUE(changed);
    *stopped_at = 0;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(standin.count("POST /auth/refresh"), 1);
    // Signed out the loop keeps running and does nothing.
    f.session->clear_session();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(standin.count("POST /auth/refresh"), 1);
    // Stopping the runtime is the only way the loop ends, and it must stop before the fixture is
    // destroyed.
    rt.shutdown();  // the loop never ends by itself
}

TEST_F(Session, TwoConcurrentRefusalsMakeOneRenewal) {
    sign_in();
    // revoke-access makes the current access token refused. The 300 ms delay keeps the renewal in
    // flight while both callers receive their 401.
    standin.post("/_standin/revoke-access");
    standin.switches({{"delayMs", {{"/auth/refresh", 300}}}});
    standin.reset_counts();
    auto call = [](std::shared_ptr<SessionStore> s) -> asio::awaitable<Result<nlohmann::json>> {
        auto r = co_await s->send_authorized_request("GET", "/account");
        co_return r;
    };
    auto a = asio::co_spawn(rt.executor(), call(f.session), asio::use_future);
    auto b = asio::co_spawn(rt.executor(), call(f.session), asio::use_future);
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra) << ra.error().message;
    ASSERT_TRUE(rb) << rb.error().message;
    // Four reads are two refusals plus two retries, all served by a single renewal, and no expiry
    // is reported.
    EXPECT_EQ(standin.count("GET /account"), 4);
    EXPECT_EQ(standin.count("POST /auth/refresh"), 1);
    EXPECT_EQ(*f.expired, 0);
}

TEST_F(Session, CancelledCallerLeavesTheRenewalToFinish) {
    sign_in();
    const std::string account = f.session->refresh_token_account();
    const std::string old_refresh = f.store->items().at(account);
    std::promise<void> renewed;
    auto watch = f.session->token_channel().watch(
        [&, once = std::make_shared<std::once_flag>()] { std::call_once(*once, [&] { renewed.set_value(); }); });
    standin.switches({{"delayMs", {{"/auth/refresh", 400}}}});
    const int before = standin.count("POST /auth/refresh");
    asio::cancellation_signal cancel;
    auto caller = asio::co_spawn(rt.executor(), f.session->refresh_access_token(std::nullopt),
                                 asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    ASSERT_TRUE(standin.wait_for_count("POST /auth/refresh", before + 1));  // the renewal waits for the service
    // The cancellation signal is emitted from the runtime's executor rather than this thread, so
    // it does not race with the coroutine using its slot.
    asio::post(rt.executor(), [&] { cancel.emit(asio::cancellation_type::all); });
    try {
        (void)caller.get();
    } catch (const std::exception&) {
        // The caller may give up; the renewal it started must not.
    }
    // The promise is fulfilled even though the caller was cancelled, which shows the renewal
    // finished and published its token.
    ASSERT_TRUE(korimel::testing::arrives(renewed.get_future()));
    auto stored = f.store->items().at(account);
    EXPECT_NE(stored, old_refresh);
    // The rotated-away token is dead at the service; the stored one renews.
    EXPECT_TRUE(run(rt, f.session->refresh_access_token(std::nullopt)));
    EXPECT_EQ(*f.expired, 0);
}

// Exit while the service works on a renewal: the renewal ends before the runtime stops, so the
// next start finds the rotated refresh token in the keychain rather than the one the service
// now refuses.
TEST(SessionExit, ARenewalInFlightStoresTheRotatedTokenBeforeTheRuntimeStops) {
    Standin standin;
    auto keychain = std::make_shared<platform::MemoryCredentialStore>();
    auto start = [&] { return std::make_shared<SessionStore>(connect(standin.base_url()), keychain, [] {}); };
    {
        runtime::Runtime rt{2, 1};
        auto session = start();
        ASSERT_TRUE(run(rt, login(session, kEmail, kPassword)));
        // Right after sign-in no renewal is in flight, so a zero wait already succeeds.
        EXPECT_TRUE(session->wait_for_renewals(0ms));
        standin.switches({{"delayMs", {{"/auth/refresh", 400}}}});
        asio::co_spawn(rt.executor(), session->refresh_access_token(std::nullopt), asio::detached);
        ASSERT_TRUE(standin.wait_for_count("POST /auth/refresh", 1));
        // This waits until the detached renewal has stored its rotated token, before the runtime
        // and client shut down.
        EXPECT_TRUE(session->wait_for_renewals(korimel::testing::hang_limit()));
        rt.shutdown();
        session->connection().client->shutdown();
    }
    // The next start's renewal is answered well after the cut one was.
    standin.switches({{"delayMs", {{"/auth/refresh", 1200}}}});
    runtime::Runtime rt{2, 1};
    auto next = start();
    auto restored = run(rt, restore(next));
    ASSERT_TRUE(restored) << restored.error().message;
    // restore must yield a session; an empty value would mean the keychain still held the refused
    // token.
    EXPECT_TRUE(restored->has_value()) << "signed out at the next start";
}

TEST_F(Session, RefusedRenewalClearsAndNotifiesOnce) {
    sign_in();
    standin.switches({{"refresh401", true}});
    // refresh401 makes the service refuse the refresh token itself.
    auto r = run(rt, f.session->refresh_access_token(std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::session_expired);
    EXPECT_EQ(*f.expired, 1);
    // The refusal reports expiry once, empties the keychain, and drops the access token and user.
    EXPECT_TRUE(f.store->items().empty());
    EXPECT_FALSE(f.session->access());
    EXPECT_FALSE(f.session->require_user_id());
}

TEST_F(Session, RefusedAgainAfterRenewalClearsAndNotifies) {
    sign_in();
    standin.switches({{"unauthorized", {"/account"}}});
    standin.reset_counts();
    auto r = run(rt, f.session->send_authorized_request("GET", "/account"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::session_expired);
    // Two reads are the first refusal and the retry after the one renewal. The second refusal ends
    // the session.
    EXPECT_EQ(standin.count("GET /account"), 2);
    EXPECT_EQ(standin.count("POST /auth/refresh"), 1);
    EXPECT_EQ(*f.expired, 1);
    EXPECT_FALSE(f.session->access());
    EXPECT_TRUE(f.store->items().empty());
}

TEST_F(Session, NoStoredRefreshTokenOnRenewalClearsWithoutEventOnlyWhenSignedOut) {
    // Signed out with no token: no event.
    auto r = run(rt, f.session->refresh_access_token(std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::session_expired);
    // With nothing signed in, a missing refresh token fails without reporting expiry.
    EXPECT_EQ(*f.expired, 0);

    // A signed-in session whose refresh token vanished: the pages must hear that it ended.
    sign_in();
    ASSERT_TRUE(f.store->delete_credential(f.session->refresh_token_account()));
    standin.post("/_standin/revoke-access");
    auto call = run(rt, f.session->send_authorized_request("GET", "/account"));
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().kind, ErrorKind::session_expired);
    // Here a user was signed in, so the same missing token does report expiry, once.
    EXPECT_EQ(*f.expired, 1);
    EXPECT_FALSE(f.session->require_user_id());
}

TEST_F(Session, OtherRenewalFailuresKeepTheSession) {
    sign_in();
    // A 500 on refresh is an http error, not a refusal, so the session and its stored token stay.
    standin.switches({{"html500", {"/auth/refresh"}}});
    auto r = run(rt, f.session->refresh_access_token(std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::http);
    EXPECT_TRUE(f.session->require_user_id());
    EXPECT_EQ(f.store->items().size(), 1u);

    standin.switches({{"reset", true}, {"crlfTokens", true}});
    r = run(rt, f.session->refresh_access_token(std::nullopt));
    ASSERT_FALSE(r);
    // A malformed token response also keeps the session.
    EXPECT_EQ(r.error().message, "The API returned an unexpected token response.");
    EXPECT_TRUE(f.session->require_user_id());

    // A keychain read failure surfaces as storage and still keeps the session, and no expiry is
    // reported in any of the three cases.
    f.store->fail_read = new_korimel_error(ErrorKind::storage, platform::kCredentialReadFailed);
    r = run(rt, f.session->refresh_access_token(std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::storage);
    EXPECT_TRUE(f.session->require_user_id());
    EXPECT_EQ(*f.expired, 0);
}

TEST_F(Session, TokenChannelWakesSubscribersOnEveryChange) {
    // Subscribing before sign-in lets the first change carry the new token.
    auto sub = f.session->token_channel().subscribe();
    sign_in();
    auto first = run(rt, sub.changed());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->token, f.session->current_access_token().value());
    f.session->clear_session();
    // After clear_session the subscriber's change carries no value.
    EXPECT_FALSE(run(rt, sub.changed()));
    // A new subscriber sees only later changes.
    auto late = f.session->token_channel().subscribe();
    auto waiting = asio::co_spawn(rt.executor(), late.changed(), asio::use_future);
    // The late subscriber does not fire for earlier changes, so its wait times out after 100 ms
    // until the next sign-in wakes it.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    sign_in();
    EXPECT_TRUE(waiting.get());
}

// A keychain that answers only when the test lets it (a prompt the artist has not answered yet).
class HeldKeychain : public platform::MemoryCredentialStore {
public:
    // Both save and delete block in wait_turn while a hold is active, so a writer can be paused
    // inside the keychain.
    Result<void> save_credential(std::string_view account, std::string_view secret) override {
        wait_turn();
        return MemoryCredentialStore::save_credential(account, secret);
    }
    Result<void> delete_credential(std::string_view account) override {
        wait_turn();
        return MemoryCredentialStore::delete_credential(account);
    }
    void hold() {
        gate_ = std::make_shared<std::promise<void>>();
        released_ = gate_->get_future().share();
        // A fresh entered_ promise lets each hold signal entry anew, and each hold expects a
        // single keychain call.
        entered_ = {};
    }
    void wait_entered() { entered_.get_future().wait(); }
    void release() { gate_->set_value(); }

private:
    void wait_turn() {
        // Without a hold the calls pass straight through to the memory store.
        if (!gate_) return;
        entered_.set_value();
        released_.wait();
    }
    std::shared_ptr<std::promise<void>> gate_;
    std::shared_future<void> released_;
    std::promise<void> entered_;
};

// For both a renewal and a sign-out, a reader of the session must get an answer while the keychain
// write is still held.
TEST(SessionStore, AWaitingKeychainStallsNoReaderOfTheSession) {
    struct Case {
        const char* name;
        bool sign_out;  // else a renewal stores new tokens
    };
    for (const Case c : {Case{"renewal", false}, Case{"sign-out", true}}) {
        SCOPED_TRACE(c.name);
        auto keychain = std::make_shared<HeldKeychain>();
        auto session = std::make_shared<SessionStore>(connect("http://127.0.0.1:9"), keychain, [] {});
        session->set_signed_in_for_tests({"u1", "a@b", "user"}, {"tok-1", unix_now_secs() + 3600});
        keychain->hold();
        // The generation is captured before the write and passed to store_session.
        const auto generation = session->generation();
        auto writer = std::async(std::launch::async, [&] {
            if (c.sign_out) return session->end_session();
            return session->store_session({"tok-2", "refresh-2"}, false, generation);
        });
        // Once this returns, the writer is blocked inside the keychain, so the reader below runs
        // during the write.
        keychain->wait_entered();
        // Another task reads the session meanwhile, as every request does.
        auto reader = std::async(std::launch::async, [&] {
            return std::make_pair(session->generation(), session->require_user_id().has_value());
        });
        ASSERT_TRUE(korimel::testing::arrives(reader));
        const auto [seen_generation, signed_in] = reader.get();
        EXPECT_EQ(signed_in, !c.sign_out);  // a sign-out is visible at once
        // A sign-out raises the generation by one at once, before its keychain delete finishes; a
        // renewal leaves it unchanged while its write is held.
        EXPECT_EQ(seen_generation, c.sign_out ? generation + 1 : generation);
        keychain->release();
        EXPECT_TRUE(writer.get());
        // After release, a renewal leaves tok-2 in place and a sign-out leaves no token.
        EXPECT_EQ(session->current_access_token().has_value(), !c.sign_out);
        if (!c.sign_out) {
            EXPECT_EQ(session->current_access_token().value(), "tok-2");
        }
    }
}

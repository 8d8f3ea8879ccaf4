// The supervisor driven by the application's session store rather than a scripted session:
// renewals of the same account reach the executor, and a sign-in of another account stops it
// before that account's token is ever written.
#include <gtest/gtest.h>

#include "korimel/api/url.hpp"
#include "korimel/auth/session.hpp"
#include "platform/credentials.hpp"
#include "support.hpp"

namespace korimel::test {
namespace {

AccessToken token(std::string text) { return {std::move(text), unix_now_secs() + 3600}; }

class StoreSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto url = validate_base_url("http://127.0.0.1:9", kApiUrlVariable, kApiLabel);
        ASSERT_TRUE(url);
        store = std::make_shared<SessionStore>(ServiceConnection{*url, nullptr},
                                               std::make_shared<korimel::platform::MemoryCredentialStore>(), [] {});
        store->set_signed_in_for_tests({"user-1", "one@example.com", "user"}, token("tok-a"));
        manager = std::make_shared<ExecutorManager>(recorder.notifier(), folder.root / "session-approvals.json",
                                                    quick_timings());
    }
    void TearDown() override { run_on(rt, stop_executor(manager)); }

    runtime::Runtime rt{2};
    StandinFolder folder;
    Recorder recorder;
    std::shared_ptr<SessionStore> store;
    std::shared_ptr<ExecutorSession> session;
    std::shared_ptr<ExecutorManager> manager;
};

TEST_F(StoreSessionTest, TokensComeWithTheirAccount) {
    session = executor_session_of(store);
    auto t = run_on(rt, session->valid_access_token());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->user_id, "user-1");
    EXPECT_EQ(t->access_token, "tok-a");
    EXPECT_EQ(session->current().user_id, "user-1");

    // Right after a sign-in the account is not known yet: no token is handed out with it.
    const TokenPair next{"tok-b", "refresh-b"};
    ASSERT_TRUE(store->store_session(next, /*new_sign_in=*/true));
    EXPECT_FALSE(session->current().access_token);
    auto unknown = run_on(rt, session->valid_access_token());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, ErrorKind::session_expired);

    store->clear_session();
    EXPECT_FALSE(session->current().access_token);
}

TEST_F(StoreSessionTest, SameAccountRenewalsReachTheExecutorAnotherAccountStopsIt) {
    session = executor_session_of(store);
    run_on(rt, start_executor_supervisor(manager, folder.launch(), "cred-1", session, executor_stop_epoch(*manager)));
    ASSERT_TRUE(recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == ExecutorState::connected; }));
    EXPECT_EQ(folder.inputs().at(0), R"({"access_token":"tok-a","device_credential":"cred-1","type":"auth"})");

    store->set_signed_in_for_tests({"user-1", "one@example.com", "user"}, token("tok-renewed"));
    ASSERT_TRUE(eventually([&] { return folder.inputs().size() >= 3; }));
    EXPECT_EQ(folder.inputs()[2], R"({"access_token":"tok-renewed","type":"auth"})");

    // Another account signs in: its token is stored before its account is loaded, then the
    // account arrives. The executor started for user-1 stops and never sees the token.
    ASSERT_TRUE(store->store_session(TokenPair{"tok-of-user-2", "refresh-2"}, /*new_sign_in=*/true));
    ASSERT_TRUE(store->set_account({"user-2", "two@example.com", "user"}, store->generation()));
    auto ended = recorder.wait_for([](const ExecutorSnapshot& s) {
        return s.state == ExecutorState::error && s.last_error && s.last_error->code == "signed_out";
    });
    ASSERT_TRUE(ended);
    for (const auto& line : folder.inputs()) EXPECT_EQ(line.find("tok-of-user-2"), std::string::npos) << line;
}

}  // namespace
}  // namespace korimel::test

// The account commands and this computer's device as the pages call them, through the dispatcher
// against the stand-in service: each answer, its value or its error, is held to the types the
// command declares.
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "korimel/state.hpp"
#include "platform/services.hpp"
#include "support.hpp"
#include "support/fake_app_handle.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using namespace service_test;
using nlohmann::json;
using Kind = commands::Answer::Kind;

namespace {

// Fixture that points a Korimel state at the test's runtime and signed-out session, then sends
// commands through a dispatcher the way a page would; call, ok and error each record a failure
// when the answer is missing or of the wrong kind, so a test can chain them without checking each
// one.
class AuthCommands : public ::testing::Test {
protected:
    // The commands reach the runtime and session only through ko, so both must be set before the
    // first call.
    void SetUp() override {
        ko->runtime = &rt;
        ko->session = f.session;
    }
    commands::Answer call(std::string_view name, json args = json::object()) {
        // Each call builds a fresh context from the shared app handle, services and state, with
        // the window label "main".
        commands::Context ctx{app, services, ko, &rt, "main"};
        auto answer = korimel::testing::invoke(dispatcher, name, std::move(args), ctx);
        EXPECT_TRUE(answer) << name;
        // A missing answer becomes a rejection with "unknown", so ok and error can still read its
        // kind and value; the failure is already recorded by the line above.
        return answer ? *answer : commands::Answer::reject("unknown");
    }
    json ok(std::string_view name, json args = json::object()) {
        auto answer = call(name, std::move(args));
        EXPECT_EQ(answer.kind, Kind::ok) << name << ": " << answer.value.dump();
        return answer.value;
    }
    // The value of an error answer is read by the tests as an object with a "kind" string.
    json error(std::string_view name, json args = json::object()) {
        auto answer = call(name, std::move(args));
        EXPECT_EQ(answer.kind, Kind::error) << name << ": " << answer.value.dump();
        return answer.value;
    }

    // Declared before f and ko, so the runtime outlives the session and state that refer to it.
    runtime::Runtime rt{2, 1};
    Standin standin;
    SessionFixture f{standin.base_url()};
    commands::Dispatcher dispatcher;
    std::shared_ptr<korimel::testing::FakeAppHandle> app = std::make_shared<korimel::testing::FakeAppHandle>();
    std::shared_ptr<platform::Services> services = std::make_shared<platform::Services>();
    std::shared_ptr<Korimel> ko = std::make_shared<Korimel>();
};

}  // namespace

TEST_F(AuthCommands, RegisterSignInRegisterTheDeviceRestoreAndSignOut) {
    // Signed out: nothing to restore, no device to register, and a wrong password is refused.
    EXPECT_EQ(ok("auth_restore"), nullptr);
    // Before any sign-in there is no user to register a device for.
    EXPECT_EQ(error("device_ensure", {{"name", "Studio"}})["kind"], "session_expired");
    EXPECT_EQ(error("auth_login", {{"email", kEmail}, {"password", "wrong"}})["kind"], "unauthorized");

    const json id = ok("auth_register", {{"email", "commands@korimel.test"}, {"password", "password1"}});
    ASSERT_TRUE(id.is_string()) << id.dump();
    EXPECT_EQ(error("auth_register", {{"email", "nope"}, {"password", "x"}})["kind"], "validation");
    // A successful resend answers null.
    EXPECT_EQ(ok("auth_resend_verification", {{"registrationId", id}}), nullptr);

    const json account = ok("auth_login", {{"email", kEmail}, {"password", kPassword}});
    EXPECT_EQ(account["email"], kEmail);
    const json device = ok("device_ensure", {{"name", "Studio"}});
    EXPECT_EQ(device["name"], "Studio");
    // True because this is the first device_ensure for this account in this fixture's credential
    // store.
    EXPECT_EQ(device["registered_now"], true);
    // Restore while signed in answers the same account JSON that auth_login returned.
    EXPECT_EQ(ok("auth_restore"), account);

    EXPECT_EQ(ok("auth_logout"), nullptr);
    // After sign-out the restore finds nothing and answers null again.
    EXPECT_EQ(ok("auth_restore"), nullptr);
}

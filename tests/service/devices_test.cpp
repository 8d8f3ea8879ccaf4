// Device registration: once per account, remembered in the credential store, never twice.
#include <gtest/gtest.h>

#include "korimel/auth/account.hpp"
#include "korimel/devices/devices.hpp"
#include "support.hpp"

using namespace korimel;
using namespace service_test;

// Edge whitespace and control characters are dropped, including a newline or tab inside the name,
// and a name left empty falls back to "Korimel computer".
TEST(DeviceName, Cleaning) {
    EXPECT_EQ(clean_device_name("  Studio\nMac \t"), "StudioMac");
    EXPECT_EQ(clean_device_name(" \x01\x7f \xc2\x85 "), "Korimel computer");
    EXPECT_EQ(clean_device_name(""), "Korimel computer");
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "\xC3\xA9";  // é
    // 100 two-byte characters are 200 bytes; the cleaned name comes back at 160 bytes.
    auto cut = clean_device_name(hundred);
    EXPECT_EQ(cut.size(), 160u);
    // Non-ASCII letters, an apostrophe and an inner space are kept as they are.
    EXPECT_EQ(clean_device_name("R\xC3\xA9my's box"), "R\xC3\xA9my's box");
}

// The record is encoded with keys in the order device_id, credential, name; parsing accepts any
// key order, unknown keys and trailing whitespace, and rejects a missing name, a non-string id and
// trailing text.
TEST(DeviceRecord, StoredFormat) {
    StoredDevice d{"dev_1", "secret", "Box"};
    EXPECT_EQ(encode_stored_device(d), R"({"device_id":"dev_1","credential":"secret","name":"Box"})");
    EXPECT_EQ(parse_stored_device(R"({"name":"Box","credential":"secret","device_id":"dev_1","x":1}  )"), d);
    EXPECT_FALSE(parse_stored_device(R"({"device_id":"dev_1","credential":"secret"})"));
    EXPECT_FALSE(parse_stored_device(R"({"device_id":1,"credential":"s","name":"n"})"));
    EXPECT_FALSE(parse_stored_device(R"({"device_id":"a","credential":"s","name":"n"} x)"));
    auto base = validate_base_url("https://api.example.com/v", kApiUrlVariable, kApiLabel).value();
    // The item key is "device@", the origin with its default port written out and its path, then
    // "#" and the user id, so each account on each service gets its own record.
    EXPECT_EQ(device_account(base, "usr_1"), "device@https://api.example.com:443/v#usr_1");
}

// SetUp signs in and resets the request counts, so each test counts only the device requests it
// makes itself.
class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(run(rt, login(f.session, kEmail, kPassword)));
        user = f.session->require_user_id().value();
        standin.reset_counts();
    }
    std::string item() { return device_account(f.session->api_base(), user); }
    Result<EnsuredDevice> ensure(std::string name) {
        return run(rt, ensure_registered_device(f.session, user, std::move(name)));
    }

    runtime::Runtime rt{2, 1};
    Standin standin;
    SessionFixture f{standin.base_url()};
    std::string user;
};

// The first ensure registers with one POST and no list request; the second finds the stored
// record, confirms it with one GET and keeps the stored name.
TEST_F(Devices, FirstRunRegistersSecondRunConfirms) {
    auto first = ensure("Studio");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->registered_now);
    EXPECT_EQ(first->device.name, "Studio");
    EXPECT_FALSE(first->device.credential.empty());
    EXPECT_EQ(standin.count("POST /v1/devices"), 1);
    EXPECT_EQ(standin.count("GET /v1/devices"), 0);
    auto stored = parse_stored_device(f.store->items().at(item()));
    EXPECT_EQ(stored, first->device);

    auto second = ensure("Another name");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->registered_now);
    EXPECT_EQ(second->device, first->device);  // the stored name, not the requested one
    EXPECT_EQ(standin.count("POST /v1/devices"), 1);
    EXPECT_EQ(standin.count("GET /v1/devices"), 1);
}

// Once the service forgets the device, the stored id no longer confirms, so a new device is
// registered, overwrites the record and is logged once.
TEST_F(Devices, ForgottenDeviceIsRegisteredAgain) {
    auto first = ensure("Studio").value();
    standin.post("/_standin/devices/clear");
    LogCapture log;
    auto again = ensure("Studio 2");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->registered_now);
    EXPECT_NE(again->device.device_id, first.device.device_id);
    EXPECT_EQ(parse_stored_device(f.store->items().at(item())), again->device);
    EXPECT_EQ(log.count("Stored device is no longer registered; registering this computer again"), 1u);
}

// A record that cannot be parsed is treated as absent: a new registration follows without a list
// request.
TEST_F(Devices, DamagedRecordIsReplacedSilently) {
    f.store->put(item(), "{not json");
    auto d = ensure("Box");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->registered_now);
    EXPECT_EQ(standin.count("GET /v1/devices"), 0);
}

// A list that is not an array fails as internal instead of counting as "not registered", so the
// service still holds only the first device.
TEST_F(Devices, ListThatIsNotAnArrayIsAnErrorNotARegistration) {
    ASSERT_TRUE(ensure("Box"));
    standin.switches({{"devicesNotArray", true}});
    auto d = ensure("Box");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, ErrorKind::internal);
    EXPECT_EQ(d.error().message, "The API returned an unexpected device list.");
    EXPECT_EQ(standin.count("POST /v1/devices"), 1);
    EXPECT_EQ(standin.get("/_standin/devices").size(), 1u);
}

// The list and register requests are delayed so that the two ensures overlap; one registers and
// the other receives the same device with registered_now false.
TEST_F(Devices, OverlappingCallsRegisterOnce) {
    standin.switches({{"delayMs", {{"/v1/devices", 200}}}});
    auto a = asio::co_spawn(rt.executor(), ensure_registered_device(f.session, user, "A"), asio::use_future);
    auto b = asio::co_spawn(rt.executor(), ensure_registered_device(f.session, user, "B"), asio::use_future);
    auto ra = a.get(), rb = b.get();
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->device.device_id, rb->device.device_id);
    EXPECT_NE(ra->registered_now, rb->registered_now);
    EXPECT_EQ(standin.count("POST /v1/devices"), 1);
    EXPECT_EQ(standin.get("/_standin/devices").size(), 1u);
}

// A failed save and an HTTP 500 both fail the ensure, and neither leaves a record for this account
// in the store.
TEST_F(Devices, FailuresLeaveNothingBehind) {
    f.store->fail_save = new_korimel_error(ErrorKind::storage, platform::kCredentialSaveFailed);
    auto d = ensure("Box");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, "Can't save credentials to the system credential store.");
    f.store->fail_save.reset();
    standin.switches({{"html500", {"/v1/devices"}}});
    d = ensure("Box");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, ErrorKind::http);
    EXPECT_FALSE(f.store->items().contains(item()));
}

// A session that never signed in fails with session_expired even though a user id is passed.
TEST(DeviceEnsure, NeedsASignedInSession) {
    runtime::Runtime rt{2, 1};
    auto conn = connect("http://127.0.0.1:9");
    auto session = std::make_shared<SessionStore>(conn, std::make_shared<platform::MemoryCredentialStore>(), [] {});
    auto d = run(rt, ensure_registered_device(session, "usr_1", "Box"));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, ErrorKind::session_expired);
}

// The credential store on a real Secret Service: gnome-keyring on a private session bus.
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <fstream>

#include "korimel/auth/account.hpp"
#include "platform/secret_service.hpp"
#include "support.hpp"

using namespace korimel;
using namespace service_test;

namespace {

// Runs one test of this binary in a child process with `env` added; the child's output.
std::pair<int, std::string> run_child(const std::string& filter, std::vector<std::string> env) {
    Child child({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, std::move(env));
    int status = child.wait();
    return {status, child.output_to_end()};
}

}  // namespace

TEST(Keychain, SaveReadReplaceDelete) {
    ensure_private_keyring();
    auto store = platform::make_secret_service_store();
    const std::string account = "refresh-token@http://127.0.0.1:1";
    auto missing = store->read_credential(account);
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_FALSE(*missing);
    ASSERT_TRUE(store->save_credential(account, "first"));
    ASSERT_TRUE(store->save_credential(account, "second"));
    ASSERT_TRUE(store->save_credential("device@http://127.0.0.1:1#u", R"({"device_id":"d"})"));
    EXPECT_EQ(store->read_credential(account).value(), "second");
    EXPECT_EQ(store->read_credential("device@http://127.0.0.1:1#u").value(), R"({"device_id":"d"})");
    ASSERT_TRUE(store->delete_credential(account));
    EXPECT_FALSE(store->read_credential(account).value());
    // A missing item deletes without complaint.
    EXPECT_TRUE(store->delete_credential(account));
    EXPECT_EQ(store->read_credential("device@http://127.0.0.1:1#u").value(), R"({"device_id":"d"})");
}

TEST(Keychain, ItemsCarryServiceAndAccountAttributes) {
    ensure_private_keyring();
    auto store = platform::make_secret_service_store();
    ASSERT_TRUE(store->save_credential("attr-check", "s3cret"));
    // Found by its attributes alone, as any Secret Service client would look it up.
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, (gpointer) "service", (gpointer) "com.korimel.desktop");
    g_hash_table_insert(attrs, (gpointer) "account", (gpointer) "attr-check");
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    GList* items = secret_service_search_sync(
        service, nullptr, attrs, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, nullptr);
    ASSERT_NE(items, nullptr);
    SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(items->data));
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(secret_value_get_text(value), "s3cret");
    secret_value_unref(value);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);
    g_object_unref(service);
}

// Locks the private keyring's default collection, as a screen lock would.
void lock_default_collection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
}

// Run only as a child of Keychain.LockedStoreIsAFailure: a locked store is a storage failure, never "no item".
TEST(KeychainChild, DISABLED_LockedStoreIsAFailure) {
    ensure_private_keyring();
    auto store = platform::make_secret_service_store();
    ASSERT_TRUE(store->save_credential("locked-item", "x"));
    ASSERT_NO_FATAL_FAILURE(lock_default_collection());
    auto read = store->read_credential("locked-item");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ErrorKind::storage);
    EXPECT_EQ(read.error().message, "Can't read Korimel credentials from the system credential store.");
    auto saved = store->save_credential("other", "y");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Can't save credentials to the system credential store.");
}

TEST(Keychain, LockedStoreIsAFailure) {
    auto [status, output] = run_child("KeychainChild.DISABLED_LockedStoreIsAFailure", {});
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Run only as a child of Keychain.SignOutWithALockedKeyringIsAnError: libsecret answers
// "nothing cleared" for a locked item, which must not pass for a removed refresh token.
TEST(KeychainChild, DISABLED_SignOutWithALockedKeyringIsAnError) {
    ensure_private_keyring();
    runtime::Runtime rt{2, 1};
    Standin standin;
    auto store = platform::make_secret_service_store();
    auto session = std::make_shared<SessionStore>(connect(standin.base_url()), store, [] {});
    ASSERT_TRUE(run(rt, login(session, kEmail, kPassword)));
    ASSERT_EQ(standin.get("/_standin/refresh-tokens")["count"], 1);

    ASSERT_NO_FATAL_FAILURE(lock_default_collection());

    auto deleted = store->delete_credential("refresh-token@" + credential_origin(session->api_base()));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, "Can't remove credentials from the system credential store.");

    auto signed_out = run(rt, logout(session, {}));
    ASSERT_FALSE(signed_out);
    EXPECT_EQ(signed_out.error().kind, ErrorKind::storage);
    EXPECT_EQ(signed_out.error().message, "Can't remove credentials from the system credential store.");
    EXPECT_FALSE(session->access());
    // The keychain could not be read either: the service still revoked the token held in memory.
    EXPECT_EQ(standin.count("POST /auth/logout"), 1);
    EXPECT_EQ(standin.get("/_standin/refresh-tokens")["count"], 0);
}

TEST(Keychain, SignOutWithALockedKeyringIsAnError) {
    auto [status, output] = run_child("KeychainChild.DISABLED_SignOutWithALockedKeyringIsAnError", {});
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Run only as a child of Keychain.UnreachableStoreIsAFailure, whose session bus leads nowhere.
TEST(KeychainChild, DISABLED_UnreachableStoreIsAFailure) {
    auto store = platform::make_secret_service_store();
    for (auto result : {store->read_credential("a").error(), store->save_credential("a", "b").error(),
                        store->delete_credential("a").error()}) {
        EXPECT_EQ(result.kind, ErrorKind::storage);
        EXPECT_EQ(result.message, "Can't open the system credential store.");
    }
}

TEST(Keychain, UnreachableStoreIsAFailure) {
    auto [status, output] = run_child("KeychainChild.DISABLED_UnreachableStoreIsAFailure",
                                      {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

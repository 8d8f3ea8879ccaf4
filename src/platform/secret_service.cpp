/*
 * Keeps one secret per account in the Secret Service, found by the attributes service (always
 * kCredentialService) and account under one schema. Every operation first opens the shared
 * connection and fails with kCredentialOpenFailed when it is unreachable. Reading searches every
 * matching item, locked ones included, and uses the first. Saving and deleting use libsecret's
 * password calls with the same attributes, and deleting then searches again to confirm the item is
 * gone.
 */
#include "platform/secret_service.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace korimel::platform {

namespace {

// A function-local static, so the schema is built once and its address stays valid for every
// libsecret call; the entry with a null name ends the attribute list.
const SecretSchema* schema() {
    // NOTE: items are matched by their attributes alone, so any tool that writes the same
    // service and account finds and replaces ours.
    static const SecretSchema s = {
        "com.korimel.desktop.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &s;
}

struct ErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashFree {
    void operator()(GHashTable* h) const {
        if (h) g_hash_table_unref(h);
    }
};

// The table owns copies of its keys and values, which g_free releases when the unique_ptr drops
// the table.
std::unique_ptr<GHashTable, HashFree> attributes(const std::string& account) {
    GHashTable* h = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(h, g_strdup("service"), g_strdup(std::string(kCredentialService).c_str()));
    g_hash_table_insert(h, g_strdup("account"), g_strdup(account.c_str()));
    return std::unique_ptr<GHashTable, HashFree>(h);
}

class SecretServiceStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> read_credential(std::string_view account_view) override {
        std::string account(account_view);
        SecretService* service = open();
        if (!service) return fail(ErrorKind::storage, kCredentialOpenFailed);
        auto attrs = attributes(account);
        GError* raw = nullptr;
        // Locked items are listed too: a locked store is a failure, never "no item".
        GList* items = secret_service_search_sync(
            service, schema(), attrs.get(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw);
        // Wrapped at once so the error is freed on every return below; the service reference is
        // dropped before any result is looked at.
        ErrorPtr error(raw);
        g_object_unref(service);
        if (error) return fail(ErrorKind::storage, kCredentialReadFailed);
        // An empty list with no error means no item matches: an empty optional, not a failure.
        if (!items) return std::optional<std::string>();
        // Starts as a failure, so a locked item, or one whose secret was not loaded, returns
        // kCredentialReadFailed; when several items match, only the first is read.
        Result<std::optional<std::string>> out = fail(ErrorKind::storage, kCredentialReadFailed);
        auto* item = static_cast<SecretItem*>(items->data);
        if (!secret_item_get_locked(item)) {
            if (SecretValue* value = secret_item_get_secret(item)) {
                gsize length = 0;
                const gchar* data = secret_value_get(value, &length);
                // Built with the returned length, so the secret is copied whole even if it holds
                // null bytes.
                out = std::optional<std::string>(std::string(data, length));
                secret_value_unref(value);
            }
        }
        g_list_free_full(items, g_object_unref);
        return out;
    }

    Result<void> save_credential(std::string_view account_view, std::string_view secret) override {
        std::string account(account_view);
        SecretService* service = open();
        if (!service) return fail(ErrorKind::storage, kCredentialOpenFailed);
        // The connection only checks that the service is reachable; the store call below takes no
        // service.
        g_object_unref(service);
        std::string label = std::string(kCredentialService) + " " + account;
        std::string value(secret);
        GError* raw = nullptr;
        // The label is the service, a space, then the account; the attribute pairs end with the
        // null pointer.
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &raw, "service", std::string(kCredentialService).c_str(),
                                                 "account", account.c_str(), nullptr);
        ErrorPtr error(raw);
        if (!ok || error) return fail(ErrorKind::storage, kCredentialSaveFailed);
        return {};
    }

    Result<void> delete_credential(std::string_view account_view) override {
        std::string account(account_view);
        SecretService* service = open();
        if (!service) return fail(ErrorKind::storage, kCredentialOpenFailed);
        g_object_unref(service);
        GError* raw = nullptr;
        // Its return value is not used: an error decides failure here, and the search below
        // decides the rest.
        secret_password_clear_sync(schema(), nullptr, &raw, "service", std::string(kCredentialService).c_str(),
                                   "account", account.c_str(), nullptr);
        ErrorPtr error(raw);
        if (error) return fail(ErrorKind::storage, kCredentialDeleteFailed);
        // FALSE without an error means "nothing cleared", which a locked collection answers too
        // while its item stays: only an item that is no longer there counts as removed.
        auto left = KO_TRY(still_stored(account));
        if (left) return fail(ErrorKind::storage, kCredentialDeleteFailed);
        return {};
    }

private:
    // Whether an item for `account` exists, locked or not.
    static Result<bool> still_stored(const std::string& account) {
        SecretService* service = open();
        if (!service) return fail(ErrorKind::storage, kCredentialOpenFailed);
        auto attrs = attributes(account);
        GError* raw = nullptr;
        // Without SECRET_SEARCH_LOAD_SECRETS, so a locked item is found and counted without being
        // unlocked.
        GList* items = secret_service_search_sync(service, schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw);
        ErrorPtr error(raw);
        g_object_unref(service);
        // The list is freed before the error is checked, so it does not leak on the failing path.
        bool found = items != nullptr;
        g_list_free_full(items, g_object_unref);
        if (error) return fail(ErrorKind::storage, kCredentialDeleteFailed);
        return found;
    }

    // The connection to the Secret Service (shared by libsecret); null when unreachable.
    static SecretService* open() {
        GError* raw = nullptr;
        // The caller owns the returned reference and must unref it.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
        ErrorPtr error(raw);
        if (error || !service) {
            // A service returned together with an error is released, so callers get either null or
            // a usable reference.
            if (service) g_object_unref(service);
            return nullptr;
        }
        return service;
    }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace korimel::platform

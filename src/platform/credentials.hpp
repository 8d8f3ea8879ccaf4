// The system credential store, an OS service: secrets by account name under the service
// `com.korimel.desktop`. The real one is platform/secret_service.hpp. Only a lookup that finds nothing is "no item"; a
// store that cannot be reached or is locked is a `storage` failure.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.hpp"

namespace korimel::platform {

inline constexpr std::string_view kCredentialService = "com.korimel.desktop";

inline constexpr std::string_view kCredentialOpenFailed = "Can't open the system credential store.";
inline constexpr std::string_view kCredentialReadFailed =
    "Can't read Korimel credentials from the system credential store.";
inline constexpr std::string_view kCredentialSaveFailed = "Can't save credentials to the system credential store.";
inline constexpr std::string_view kCredentialDeleteFailed =
    "Can't remove credentials from the system credential store.";

// Short blocking calls: safe from any thread, including the runtime's.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The secret, or none when the store holds no such item.
    virtual Result<std::optional<std::string>> read_credential(std::string_view account) = 0;
    // Creates or replaces the item.
    virtual Result<void> save_credential(std::string_view account, std::string_view secret) = 0;
    // A missing item counts as success.
    virtual Result<void> delete_credential(std::string_view account) = 0;
};

// In memory, for tests: each operation can be made to fail.
class MemoryCredentialStore : public CredentialStore {
public:
    Result<std::optional<std::string>> read_credential(std::string_view account) override;
    Result<void> save_credential(std::string_view account, std::string_view secret) override;
    Result<void> delete_credential(std::string_view account) override;

    std::optional<KorimelError> fail_read, fail_save, fail_delete;
    std::map<std::string, std::string> items() const;
    void put(std::string account, std::string secret);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace korimel::platform

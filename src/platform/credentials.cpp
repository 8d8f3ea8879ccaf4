/*
 * Keeps credentials in memory as a map from account to secret under one mutex. When fail_read,
 * fail_save or fail_delete is set, the matching call answers that error without touching the map.
 * put writes without checking fail_save, and items returns a copy.
 */
#include "platform/credentials.hpp"

namespace korimel::platform {

Result<std::optional<std::string>> MemoryCredentialStore::read_credential(std::string_view account) {
    std::lock_guard lock(mutex_);
    if (fail_read) return std::unexpected(*fail_read);
    auto it = items_.find(account);
    // A missing account is a success holding an empty optional, not an error.
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

Result<void> MemoryCredentialStore::save_credential(std::string_view account, std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (fail_save) return std::unexpected(*fail_save);
    items_[std::string(account)] = std::string(secret);
    return {};
}

Result<void> MemoryCredentialStore::delete_credential(std::string_view account) {
    std::lock_guard lock(mutex_);
    if (fail_delete) return std::unexpected(*fail_delete);
    // Deleting an account that is not there still succeeds.
    if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
    return {};
}

std::map<std::string, std::string> MemoryCredentialStore::items() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so the caller reads it without holding the mutex.
    return {items_.begin(), items_.end()};
}

void MemoryCredentialStore::put(std::string account, std::string secret) {
    std::lock_guard lock(mutex_);
    items_[std::move(account)] = std::move(secret);
}

}  // namespace korimel::platform

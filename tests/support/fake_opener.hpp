// Records what would have been opened or revealed; `fail` makes every call fail.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace korimel::testing {

// Each open or reveal is recorded into its own list under one mutex, so calls from several threads
// keep their order within each list.
class FakeOpener final : public platform::Opener {
public:
    // Checked on every call before anything is recorded. A failing call leaves its list unchanged
    // and answers "no handler for" followed by the target.
    bool fail = false;

    std::expected<void, std::string> open_uri(const std::string& uri) override { return record(uris_, uri); }
    std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
        return record(paths_, path.string());
    }
    std::expected<void, std::string> reveal_path(const std::filesystem::path& path) override {
        return record(revealed_, path.string());
    }

    std::vector<std::string> uris() const { return copy(uris_); }
    std::vector<std::string> paths() const { return copy(paths_); }
    std::vector<std::string> revealed() const { return copy(revealed_); }

private:
    // Stores the target as a string, paths in their string form, or answers the failure.
    std::expected<void, std::string> record(std::vector<std::string>& into, std::string what) {
        std::lock_guard lock(mutex_);
        if (fail) return std::unexpected(std::string("no handler for ") + what);
        into.push_back(std::move(what));
        return {};
    }
    // Answers a copy taken under the lock, so the caller reads it while other threads keep
    // recording.
    std::vector<std::string> copy(const std::vector<std::string>& from) const {
        std::lock_guard lock(mutex_);
        return from;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> uris_, paths_, revealed_;
};

}  // namespace korimel::testing

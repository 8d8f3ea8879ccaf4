// The update state of the application: the shared phase behind its lock, the verified release
// waiting to be installed behind a second one, the notifier that publishes each phase, and
// what start-up decided about this build updating itself.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "korimel/updates/phase.hpp"

namespace korimel::updates {

inline constexpr std::string_view kUpdatesOff = "This build does not update itself.";

// The process-wide flag: false at launch, set once by start-up after it configured the
// updater, never cleared.
const std::atomic<bool>& updates_enabled_flag();
void enable_updates();

// What start-up configured: the update endpoint (placeholders still in it) and the trimmed
// minisign public key (Base64 of the key file).
struct UpdaterConfig {
    std::string endpoint;
    std::string public_key;
};

// Whether this copy can put a release in its own place: only a copy started from an install root
// it can write. Any other (a build tree, a system package) is never offered updates, which it
// would download only to fail at installing.
enum class SelfReplacement { possible, impossible };

// A release downloaded and verified, kept on disk until it is installed.
struct PendingUpdate {
    std::string version;
    std::filesystem::path archive;
};

class UpdateState {
public:
    using Notifier = std::function<void(const nlohmann::ordered_json& phase)>;

    // `enabled` is the process-wide flag unless a test brings its own.
    UpdateState(Notifier notify, std::optional<UpdaterConfig> config, std::filesystem::path download_dir,
                const std::atomic<bool>& enabled = updates_enabled_flag(),
                SelfReplacement replacement = SelfReplacement::possible);

    bool enabled() const {
        return replacement_ == SelfReplacement::possible && enabled_.load(std::memory_order_acquire);
    }
    const std::optional<UpdaterConfig>& config() const { return config_; }
    // Where verified releases are kept until they are installed.
    const std::filesystem::path& download_dir() const { return download_dir_; }

    // Replaces the phase, then publishes it (outside the lock).
    void set_phase(UpdatePhase phase);
    UpdatePhase snapshot() const;
    // From idle or failed: checking, published, and true (the caller starts the task). In any
    // other phase nothing changes. Test and change under one lock, so two calls start one task.
    bool begin_check();

    // Replaces any earlier pending update (its archive is deleted).
    void keep(PendingUpdate update);
    std::optional<PendingUpdate> take();

private:
    Notifier notify_;
    std::optional<UpdaterConfig> config_;
    std::filesystem::path download_dir_;
    const std::atomic<bool>& enabled_;
    SelfReplacement replacement_;
    mutable std::mutex phase_mutex_;
    UpdatePhase phase_;
    std::mutex pending_mutex_;
    std::optional<PendingUpdate> pending_;
};

}  // namespace korimel::updates

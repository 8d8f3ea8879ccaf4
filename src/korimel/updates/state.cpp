/*
 * Keeps the shared update phase and the pending release behind two separate mutexes. Every
 * notification is sent after the phase lock is released, so a notifier may call snapshot without
 * re-entering a lock its own thread holds. The enabled flag is a process-wide atomic, stored once
 * with release order and read with acquire order.
 */
#include "korimel/updates/state.hpp"

#include <system_error>

namespace korimel::updates {

namespace {
std::atomic<bool> g_updates_enabled{false};
}  // namespace

const std::atomic<bool>& updates_enabled_flag() { return g_updates_enabled; }
// Release order pairs with the acquire load in enabled(), so whatever start-up wrote before this
// store is visible to any thread that sees true.
void enable_updates() { g_updates_enabled.store(true, std::memory_order_release); }

UpdateState::UpdateState(Notifier notify, std::optional<UpdaterConfig> config, std::filesystem::path download_dir,
                         const std::atomic<bool>& enabled, SelfReplacement replacement)
    : notify_(std::move(notify)),
      config_(std::move(config)),
      download_dir_(std::move(download_dir)),
      enabled_(enabled),
      replacement_(replacement) {}

void UpdateState::set_phase(UpdatePhase phase) {
    {
        std::lock_guard lock(phase_mutex_);
        phase_ = phase;
    }
    // Publishes the argument rather than phase_, so each call sends its own phase even if another
    // call replaced phase_ in between.
    if (notify_) notify_(to_json(phase));
}

UpdatePhase UpdateState::snapshot() const {
    std::lock_guard lock(phase_mutex_);
    return phase_;
}

bool UpdateState::begin_check() {
    {
        std::lock_guard lock(phase_mutex_);
        // Only Idle or Failed may start a check; Checking, Downloading, Ready and Installing
        // refuse it.
        if (!std::holds_alternative<phase::Idle>(phase_) && !std::holds_alternative<phase::Failed>(phase_))
            return false;
        phase_ = phase::Checking{};
    }
    if (notify_) notify_(to_json(phase::Checking{}));
    return true;
}

void UpdateState::keep(PendingUpdate update) {
    // The path is copied before the move, so the earlier archive is deleted only when it is a
    // different file; keeping the same version twice reuses one path.
    const auto kept = update.archive;
    std::optional<PendingUpdate> earlier;
    {
        std::lock_guard lock(pending_mutex_);
        earlier = std::exchange(pending_, std::move(update));
    }
    std::error_code ec;
    // Removal happens outside the lock, and any error is swallowed through ec.
    if (earlier && earlier->archive != kept) std::filesystem::remove(earlier->archive, ec);
}

std::optional<PendingUpdate> UpdateState::take() {
    std::lock_guard lock(pending_mutex_);
    return std::exchange(pending_, std::nullopt);
}

}  // namespace korimel::updates

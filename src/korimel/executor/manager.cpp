#include "korimel/executor/manager.hpp"

#include "korimel/executor/handle.hpp"
#include "korimel/executor/log.hpp"

namespace korimel {

ExecutorManager::ExecutorManager(StatusNotifier notifier, std::optional<std::filesystem::path> approvals_file,
                                 ExecutorTimings timings)
    : approvals_file_(std::move(approvals_file)),
      timings_(timings),
      status_(std::make_shared<ExecutorStatus>(std::move(notifier))),
      log_(std::make_shared<ExecutorLog>()) {}

ExecutorManager::~ExecutorManager() = default;

struct ExecutorManagerAccess {
    // Empties the slot. A stop asked from outside also makes every start in flight give way.
    static std::shared_ptr<SupervisorHandle> take(ExecutorManager& m, bool from_outside) {
        std::lock_guard lock(m.slot_mutex_);
        if (from_outside) ++m.stop_epoch_;
        return std::exchange(m.slot_, nullptr);
    }
};

namespace {

asio::awaitable<void> stop_handle(ExecutorManager& manager, std::shared_ptr<SupervisorHandle> handle) {
    const auto generation = handle->generation;
    manager.status()->update(generation, [](ExecutorSnapshot& s) { s.state = ExecutorState::stopping; });
    handle->stop->set();
    // Past the wait the supervisor is left to finish its own shutdown; its later writes belong
    // to a superseded generation once another run starts.
    co_await handle->done->wait_for(manager.timings().stop_wait);
    manager.status()->update(generation, [](ExecutorSnapshot& s) {
        s.state = ExecutorState::stopped;
        s.pending_approvals.clear();
    });
    handle->lines->close();
}

}  // namespace

asio::awaitable<void> stop_executor(std::shared_ptr<ExecutorManager> manager) {
    auto handle = ExecutorManagerAccess::take(*manager, /*from_outside=*/true);
    if (!handle) co_return;
    co_await stop_handle(*manager, std::move(handle));
}

ExecutorSnapshot current_executor_snapshot(const ExecutorManager& manager) { return manager.status()->copy(); }

}  // namespace korimel

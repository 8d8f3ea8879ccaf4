#include "korimel/executor/manager.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>

#include <algorithm>

#include "korimel/clock.hpp"
#include "korimel/executor/handle.hpp"
#include "korimel/executor/log.hpp"
#include "korimel/executor/protocol.hpp"
#include "korimel/executor/supervisor.hpp"

namespace korimel {

ExecutorManager::ExecutorManager(StatusNotifier notifier, std::optional<std::filesystem::path> approvals_file,
                                 ExecutorTimings timings, asio::thread_pool* blocking)
    : approvals_file_(std::move(approvals_file)),
      timings_(timings),
      blocking_(blocking),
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
    static std::uint64_t epoch(ExecutorManager& m) {
        std::lock_guard lock(m.slot_mutex_);
        return m.stop_epoch_;
    }
    // The queue and the end signal of the supervisor in the slot, not the handle itself: holding
    // the handle would keep a replaced supervisor from hearing that it was let go.
    static std::pair<std::shared_ptr<LineQueue>, std::shared_ptr<OnceSignal>> lines(ExecutorManager& m) {
        std::lock_guard lock(m.slot_mutex_);
        if (!m.slot_) return {};
        return {m.slot_->lines, m.slot_->done};
    }
    static std::mutex& slot_mutex(ExecutorManager& m) { return m.slot_mutex_; }
    static std::shared_ptr<SupervisorHandle>& slot(ExecutorManager& m) { return m.slot_; }
    static std::uint64_t stop_epoch_locked(ExecutorManager& m) { return m.stop_epoch_; }
};

namespace {

asio::awaitable<void> stop_handle(ExecutorManager& manager, std::shared_ptr<SupervisorHandle> handle) {
    const auto generation = handle->generation;
    manager.status()->update(generation, [](ExecutorSnapshot& s) { s.state = ExecutorState::stopping; });
    handle->stop->set();
    // Past the wait the supervisor is left to finish its own shutdown: its generation is retired
    // with the "stopped" write, so nothing it writes later reaches the status.
    co_await handle->done->wait_for(manager.timings().stop_wait);
    manager.status()->retire(generation, [](ExecutorSnapshot& s) {
        s.state = ExecutorState::stopped;
        s.pending_approvals.clear();
    });
}

}  // namespace

asio::awaitable<void> stop_executor(std::shared_ptr<ExecutorManager> manager) {
    auto handle = ExecutorManagerAccess::take(*manager, /*from_outside=*/true);
    if (!handle) co_return;
    co_await stop_handle(*manager, std::move(handle));
}

ExecutorSnapshot current_executor_snapshot(const ExecutorManager& manager) { return manager.status()->copy(); }

std::uint64_t executor_stop_epoch(ExecutorManager& manager) { return ExecutorManagerAccess::epoch(manager); }

// NOTE: g++ 12 pairs this coroutine frame's sized delete with the wrong allocation function
// (-Wmismatched-new-delete); asio allocates and frees the frame through one pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<std::optional<ExecutorSnapshot>> start_executor_supervisor(std::shared_ptr<ExecutorManager> manager,
                                                                           ExecutorLaunch launch,
                                                                           std::string device_credential,
                                                                           std::shared_ptr<ExecutorSession> session,
                                                                           std::uint64_t stop_epoch) {
    using A = ExecutorManagerAccess;
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
        std::shared_ptr<SupervisorHandle> running;
        {
            std::lock_guard lock(A::slot_mutex(*manager));
            // NOTE: a stop asked while this start was on its way wins: nothing is started.
            if (A::stop_epoch_locked(*manager) != stop_epoch) co_return std::nullopt;
            auto& slot = A::slot(*manager);
            if (slot) {
                // Stop whatever runs, then look again: only one executor program runs at a time,
                // also when starts overlap.
                running = std::exchange(slot, nullptr);
            } else {
                ExecutorSnapshot fresh;
                fresh.state = ExecutorState::starting;
                fresh.workspace_id = launch.workspace_id;
                fresh.device_id = launch.device_id;
                fresh.runtime = RuntimeInfo{RuntimeKind::bundled, launch.program.string()};
                fresh.started_at_ms = unix_now_ms();
                const auto generation = manager->status()->reset(std::move(fresh));
                manager->log()->clear();
                auto strand = asio::make_strand(ex);
                auto handle = std::make_shared<SupervisorHandle>(strand, generation);
                SupervisorInputs inputs{
                    std::move(launch),  std::move(device_credential), manager->status(), generation,   manager->log(),
                    std::move(session), manager->approvals_file(),    handle->stop,      handle->done, handle->lines,
                    manager->timings(), manager->blocking()};
                asio::co_spawn(strand, supervise_executor(std::move(inputs)), asio::detached);
                slot = std::move(handle);
                break;
            }
        }
        co_await stop_handle(*manager, std::move(running));
    }
    co_return manager->status()->copy();
}
#pragma GCC diagnostic pop

asio::awaitable<Result<void>> resolve_executor_approval(std::shared_ptr<ExecutorManager> manager,
                                                        std::string request_id, bool approved, bool for_session) {
    const auto snapshot = manager->status()->copy();
    const bool pending = std::any_of(snapshot.pending_approvals.begin(), snapshot.pending_approvals.end(),
                                     [&](const PendingApproval& p) { return p.request_id == request_id; });
    if (!pending) co_return fail(ErrorKind::executor, kApprovalNotPending);
    // NOTE: only the queue is taken from the slot; no lock is held while the line waits for room,
    // so a full queue never holds up a stop, a start or the exit.
    auto [lines, done] = ExecutorManagerAccess::lines(*manager);
    if (!lines) co_return fail(ErrorKind::executor, kExecutorNotConnected);
    if (done->is_set()) co_return fail(ErrorKind::executor, kApprovalLost);
    using namespace asio::experimental::awaitable_operators;
    std::string line = executor::approval_line(request_id, approved, for_session);
    std::variant<std::tuple<asio::error_code>, std::monostate> sent = co_await (
        lines->async_send(asio::error_code{}, std::move(line), asio::experimental::as_tuple(asio::use_awaitable)) ||
        done->wait());
    if (sent.index() != 0 || std::get<0>(std::get<0>(sent))) co_return fail(ErrorKind::executor, kApprovalLost);
    co_return Result<void>{};
}

}  // namespace korimel

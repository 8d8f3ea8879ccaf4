/*
 * Keeps one abortable task per id: start swaps in a fresh handle and aborts the one it displaces,
 * finish removes an entry only while it still holds that handle, and spawn_abortable runs the task
 * on the handle's strand bound to its cancellation signal. Each abort here is made after the
 * table's lock is released.
 */
#include "runtime/task_table.hpp"

namespace korimel::runtime {

TaskHandle::TaskHandle(asio::any_io_executor ex) : strand_(asio::make_strand(std::move(ex))) {}

void TaskHandle::abort() {
    // The exchange lets only the first abort emit; the emit is posted to the strand because the
    // signal is only touched there, and shared_from_this keeps the handle alive until it runs.
    if (aborted_.exchange(true, std::memory_order_acq_rel)) return;
    asio::post(strand_, [self = shared_from_this()] { self->signal_.emit(asio::cancellation_type::terminal); });
}

void spawn_abortable(const std::shared_ptr<TaskHandle>& handle, asio::awaitable<void> task) {
    asio::co_spawn(handle->strand(), std::move(task), asio::bind_cancellation_slot(handle->slot(), asio::detached));
}

std::shared_ptr<TaskHandle> TaskTable::start(const std::string& id, asio::any_io_executor ex) {
    auto handle = std::make_shared<TaskHandle>(std::move(ex));
    std::shared_ptr<TaskHandle> previous;
    {
        std::lock_guard lock(mutex_);
        auto& slot = tasks_[id];
        previous = std::exchange(slot, handle);
    }
    if (previous) previous->abort();
    return handle;
}

void TaskTable::abort(const std::string& id) {
    std::shared_ptr<TaskHandle> handle;
    {
        std::lock_guard lock(mutex_);
        if (auto it = tasks_.find(id); it != tasks_.end()) handle = it->second;
    }
    if (handle) handle->abort();
}

void TaskTable::finish(const std::string& id, const std::shared_ptr<TaskHandle>& handle) {
    std::lock_guard lock(mutex_);
    if (auto it = tasks_.find(id); it != tasks_.end() && it->second == handle) tasks_.erase(it);
}

void TaskTable::clear() {
    std::unordered_map<std::string, std::shared_ptr<TaskHandle>> dropped;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock lets the handles be destroyed after it is released, when dropped
        // goes out of scope.
        dropped.swap(tasks_);
    }
}

void TaskTable::abort_all() {
    std::unordered_map<std::string, std::shared_ptr<TaskHandle>> all;
    {
        std::lock_guard lock(mutex_);
        all = tasks_;
    }
    for (auto& [id, handle] : all) handle->abort();
}

std::size_t TaskTable::size() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace korimel::runtime

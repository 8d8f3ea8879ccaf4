// Abortable tasks kept in a table by id: the "abort handle" of a stream, a preparation or a
// test. A handle is registered before its task is spawned, so an abort that arrives at any
// moment after the start is never lost.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korimel::runtime {

class TaskHandle : public std::enable_shared_from_this<TaskHandle> {
public:
    explicit TaskHandle(asio::any_io_executor ex);

    // Thread-safe. Emits terminal cancellation on the task's strand; an abort before the task
    // started is remembered and seen through aborted().
    void abort();
    bool aborted() const { return aborted_.load(std::memory_order_acquire); }

    // The task runs on this strand; the cancellation signal is only touched from it.
    const asio::strand<asio::any_io_executor>& strand() const { return strand_; }
    asio::cancellation_slot slot() { return signal_.slot(); }

private:
    asio::strand<asio::any_io_executor> strand_;
    asio::cancellation_signal signal_;
    std::atomic<bool> aborted_{false};
};

// Spawns `task` on the handle's strand, bound to its cancellation signal, detached.
void spawn_abortable(const std::shared_ptr<TaskHandle>& handle, asio::awaitable<void> task);

class TaskTable {
public:
    // Registers a fresh handle under `id`; a task already registered under that id is aborted.
    std::shared_ptr<TaskHandle> start(const std::string& id, asio::any_io_executor ex);
    // Aborts the task under `id`; a missing entry is no error.
    void abort(const std::string& id);
    // Removes `id` only while it still maps to `handle`, so a later task under the same id stays.
    void finish(const std::string& id, const std::shared_ptr<TaskHandle>& handle);
    void abort_all();
    // Drops every entry without aborting it. At exit, once the runtime has stopped: a handle holds
    // a strand of the runtime's context and must not outlive it.
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<TaskHandle>> tasks_;
};

}  // namespace korimel::runtime

/*
 * Hands work to the thread that owns GLib's default main context. Other threads append to a shared
 * queue under its mutex, and only the first post after a drain attaches an idle source, whose
 * callback takes the whole batch and runs it outside the lock. run_and_wait waits on a promise
 * that is resolved when the posted work is destroyed, and end closes the queue so that queued and
 * later work is destroyed unrun.
 */
#include "platform/main_thread.hpp"

#include <glib.h>

#include <deque>
#include <future>
#include <mutex>

#include "runtime/log.hpp"

namespace korimel::platform {

struct MainThread::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool scheduled = false;  // an idle source will drain `work`
    bool ended = false;

    static gboolean drain(gpointer data) {
        // Each idle source holds its own shared_ptr, freed by the source's destroy notify, so the
        // queue outlives the MainThread while a source is pending.
        auto& queue = *static_cast<std::shared_ptr<Queue>*>(data);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(queue->mutex);
            // Taking the batch and clearing scheduled under the lock means a post that arrives
            // while the batch runs attaches a fresh source instead of being stranded, and work
            // that posts again does not deadlock on the mutex.
            batch.swap(queue->work);
            queue->scheduled = false;
        }
        for (auto& fn : batch) {
            // NOTE: GLib calls this; an exception must not unwind through it.
            try {
                fn();
            } catch (const std::exception& e) {
                log::target("korimel_lib")->error("work posted to the main thread failed: {}", e.what());
            } catch (...) {
                log::target("korimel_lib")->error("work posted to the main thread failed");
            }
        }
        return G_SOURCE_REMOVE;
    }
};

MainThread::MainThread() : queue_(std::make_shared<Queue>()) {}
MainThread::~MainThread() = default;

MainThread& MainThread::program() {
    static MainThread main_thread;
    return main_thread;
}

void MainThread::post(std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->ended) return;  // `fn` is destroyed on leaving, after the lock
        queue_->work.push_back(std::move(fn));
        // A source is already pending, and this item joins its batch.
        if (queue_->scheduled) return;
        queue_->scheduled = true;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &Queue::drain, new std::shared_ptr<Queue>(queue_),
                          [](gpointer data) { delete static_cast<std::shared_ptr<Queue>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

bool MainThread::run_and_wait(const std::function<void()>& fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return true;
    }
    // Set when the work ran, or when it was destroyed unrun: the waiter never hangs on a loop
    // that has ended.
    struct Outcome {
        std::promise<bool> promise;
        bool ran = false;
        // This runs when the last holder, the posted lambda, is destroyed. That happens after it
        // ran, or when end, post or a throwing fn drops it unrun, so done.get() always receives a
        // value; ran stays false unless fn returned.
        ~Outcome() { promise.set_value(ran); }
    };
    auto outcome = std::make_unique<Outcome>();
    auto done = outcome->promise.get_future();
    post([&fn, outcome = std::shared_ptr<Outcome>(std::move(outcome))] {
        fn();
        outcome->ran = true;
    });
    return done.get();
}

void MainThread::end() {
    // Declared before the lock, so the dropped work is destroyed after the mutex is released;
    // destroying it can resolve run_and_wait promises.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(queue_->mutex);
    queue_->ended = true;
    dropped.swap(queue_->work);
}

bool run_on_main_and_wait(const std::function<void()>& fn) { return MainThread::program().run_and_wait(fn); }

}  // namespace korimel::platform

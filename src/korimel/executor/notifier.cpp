/*
 * Builds the status callback: every snapshot is emitted to the app as an event, while a log line
 * is written only when the one-line summary changes, the last summary living in state shared by
 * every copy of the callback.
 */
#include "korimel/executor/notifier.hpp"

#include <fmt/format.h>

#include "korimel/app_handle.hpp"
#include "runtime/log.hpp"

namespace korimel {

std::string executor_status_summary(const ExecutorSnapshot& snapshot) {
    const auto name = display_name(snapshot.state);
    // A last error appends its code: name N and code C give "N (last problem: C)".
    if (snapshot.last_error) return fmt::format("{} (last problem: {})", name, snapshot.last_error->code);
    return std::string(name);
}

StatusNotifier make_executor_status_notifier(std::shared_ptr<AppHandle> app) {
    struct Last {
        std::mutex mutex;
        std::optional<std::string> summary;
    };
    auto last = std::make_shared<Last>();
    return [app = std::move(app), last](const ExecutorSnapshot& snapshot) {
        auto summary = executor_status_summary(snapshot);
        {
            std::lock_guard lock(last->mutex);
            // Compared under the mutex so concurrent calls log one change once; the emit stays
            // outside the lock, and with no app only logging happens.
            if (last->summary != summary) {
                log::target("korimel_lib::korimel")->info("This computer's helper: {}", summary);
                last->summary = std::move(summary);
            }
        }
        if (app) app->emit(kExecutorStatusEvent, executor_snapshot_json(snapshot));
    };
}

}  // namespace korimel

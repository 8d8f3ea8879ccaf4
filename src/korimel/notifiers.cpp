/*
 * Builds the event callables over one shared application handle and turns an executor snapshot
 * into a one-line summary. The status callable emits every snapshot it gets, but logs the summary
 * only when it differs from the one before, comparing against state shared by every copy of that
 * callable.
 */
#include "korimel/notifiers.hpp"

#include <mutex>
#include <optional>

#include "korimel/app_handle.hpp"
#include "runtime/log.hpp"
#include "runtime/snake_case.hpp"

namespace korimel {

std::string executor_summary(const nlohmann::ordered_json& snapshot) {
    std::string summary = pascal_case(snapshot.value("state", std::string("stopped")));
    auto last = snapshot.find("last_error");
    // A last_error that is missing, null or not an object adds nothing, and an object without a
    // code adds the suffix with an empty code.
    if (last != snapshot.end() && last->is_object())
        summary += " (last problem: " + last->value("code", std::string()) + ")";
    return summary;
}

Notifiers make_notifiers(std::shared_ptr<AppHandle> app) {
    Notifiers n;
    n.session_expired = [app] { app->emit(kSessionExpiredEvent, nullptr); };
    n.update = [app](const nlohmann::ordered_json& phase) { app->emit(kUpdateEvent, phase); };

    struct LastSummary {
        std::mutex mutex;
        std::optional<std::string> text;
    };
    auto last = std::make_shared<LastSummary>();
    // Copies of this callable share `last`, so the lock keeps the compare-and-store one step when
    // calls overlap; the log call runs after the lock is released.
    n.executor_status = [app, last](const nlohmann::ordered_json& snapshot) {
        std::string summary = executor_summary(snapshot);
        bool changed = false;
        {
            std::lock_guard lock(last->mutex);
            if (last->text != summary) {
                last->text = summary;
                changed = true;
            }
        }
        if (changed) log::target("korimel_lib::korimel")->info("This computer's helper: {}", summary);
        app->emit(kExecutorStatusEvent, snapshot);
    };
    return n;
}

}  // namespace korimel

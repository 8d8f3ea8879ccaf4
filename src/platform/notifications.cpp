// Native notifications on libnotify (the desktop notification server on the session bus).
//
// libnotify is not made for several threads, and each of its calls waits for the server's reply
// (25 s by default: a server that takes a call and never answers holds the caller that long). So
// one thread owns the library and the callers never wait on it: they queue a notification and
// learn its outcome through a callback, bounded by a deadline of their own.
#include "platform/notifications.hpp"

#include <libnotify/notify.h>
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace korimel::platform {

namespace {

// Far more than a working server ever leaves waiting; beyond it the server is stuck.
constexpr std::size_t kMaxWaiting = 16;

struct Job {
    std::string title;
    std::optional<std::string> body;
    std::chrono::steady_clock::time_point give_up;
    Notifications::Done done;
};

// Shared with the thread, which may outlive the notifications object by one stuck server call.
struct State {
    std::string app_name;
    std::string desktop_id;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> waiting;
    bool stopping = false;
    bool thread_started = false;
    // Only the thread touches these.
    bool initialised = false;
    std::optional<bool> reads_markup;  // the server's capabilities, asked once it has answered
};

bool server_reads_markup(State& state) {
    if (state.reads_markup) return *state.reads_markup;
    GList* caps = notify_get_server_caps();
    // No list: the server did not answer; ask again with the next notification.
    if (!caps) return false;
    bool markup = false;
    for (GList* it = caps; it; it = it->next)
        if (std::strcmp(static_cast<const char*>(it->data), "body-markup") == 0) markup = true;
    g_list_free_full(caps, g_free);
    state.reads_markup = markup;
    return markup;
}

Notifications::Outcome deliver(State& state, const Job& job) {
    if (!state.initialised) {
        if (!notify_init(state.app_name.c_str()))
            return std::unexpected(std::string("the notification library could not be initialised"));
        state.initialised = true;
    }
    // NOTE: servers that advertise body markup read "<" and "&" in the texts as markup,
    // so a title such as "a <b> & c" would be mangled or refused there unless escaped.
    bool markup = server_reads_markup(state);
    std::string summary = notification_text(job.title, markup);
    std::optional<std::string> text;
    if (job.body) text = notification_text(*job.body, markup);
    NotifyNotification* n = notify_notification_new(summary.c_str(), text ? text->c_str() : nullptr, nullptr);
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(state.desktop_id.c_str()));
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!shown) {
        std::string reason = error ? error->message : "the notification server refused the notification";
        if (error) g_error_free(error);
        return std::unexpected(std::move(reason));
    }
    return {};
}

void run(std::shared_ptr<State> state) {
    pthread_setname_np(pthread_self(), "notification");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->waiting.empty(); });
            if (state->stopping) return;
            job = std::move(state->waiting.front());
            state->waiting.pop_front();
        }
        if (std::chrono::steady_clock::now() >= job.give_up) {
            job.done(std::unexpected(std::string("the notification server did not take it in time")));
            continue;
        }
        job.done(deliver(*state, job));
    }
}

class DesktopNotifications final : public Notifications {
public:
    DesktopNotifications(std::string app_name, std::string desktop_id) : state_(std::make_shared<State>()) {
        state_->app_name = std::move(app_name);
        state_->desktop_id = std::move(desktop_id);
    }

    ~DesktopNotifications() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->wake.notify_all();
    }

    void show(std::string_view title, std::optional<std::string_view> body,
              std::chrono::steady_clock::time_point give_up, Done done) override {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->waiting.size() < kMaxWaiting) {
                state_->waiting.push_back(Job{std::string(title),
                                              body ? std::optional<std::string>(*body) : std::nullopt, give_up,
                                              std::move(done)});
                if (!state_->thread_started) {
                    // Detached: at exit it may be inside a call to a server that never answers,
                    // and exit must not wait for that.
                    std::thread(run, state_).detach();
                    state_->thread_started = true;
                }
                state_->wake.notify_one();
                return;
            }
        }
        done(std::unexpected(std::string("the notification server has not answered the earlier notifications")));
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

std::string notification_text(std::string_view text, bool reads_markup) {
    if (!reads_markup) return std::string(text);
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

std::shared_ptr<Notifications> make_desktop_notifications(std::string app_name, std::string desktop_id) {
    return std::make_shared<DesktopNotifications>(std::move(app_name), std::move(desktop_id));
}

}  // namespace korimel::platform

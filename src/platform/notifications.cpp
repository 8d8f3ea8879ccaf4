// Native notifications on libnotify (the desktop notification server on the session bus).
#include "platform/notifications.hpp"

#include <libnotify/notify.h>

#include <cstring>
#include <mutex>

namespace korimel::platform {

namespace {

bool server_reads_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* it = caps; it; it = it->next)
        if (std::strcmp(static_cast<const char*>(it->data), "body-markup") == 0) markup = true;
    g_list_free_full(caps, g_free);
    return markup;
}

class DesktopNotifications final : public Notifications {
public:
    DesktopNotifications(std::string app_name, std::string desktop_id)
        : app_name_(std::move(app_name)), desktop_id_(std::move(desktop_id)) {}

    std::expected<void, std::string> show(std::string_view title, std::optional<std::string_view> body) override {
        {
            std::lock_guard guard(init_mutex_);
            if (!notify_is_initted() && !notify_init(app_name_.c_str()))
                return std::unexpected(std::string("the notification library could not be initialised"));
        }
        // NOTE: servers that advertise body markup read "<" and "&" in the texts as markup,
        // so a title such as "a <b> & c" would be mangled or refused there unless escaped.
        bool markup = server_reads_markup();
        std::string summary = notification_text(title, markup);
        std::optional<std::string> text;
        if (body) text = notification_text(*body, markup);
        NotifyNotification* n = notify_notification_new(summary.c_str(), text ? text->c_str() : nullptr, nullptr);
        notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(desktop_id_.c_str()));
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

private:
    std::string app_name_;
    std::string desktop_id_;
    std::mutex init_mutex_;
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

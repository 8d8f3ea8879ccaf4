/*
 * Watches the desktop's colour scheme through the settings portal on the session D-Bus.
 * PortalWatch's constructor subscribes to SettingChanged for the appearance namespace and starts
 * one asynchronous Read of color-scheme. Both paths unwrap the answer with read_value, map it
 * through color_scheme_from_portal and call the stored callback. The destructor cancels a pending
 * Read and removes the subscription.
 */
#include "platform/color_scheme.hpp"

#include <gio/gio.h>

namespace korimel::platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// "Read" answers the value boxed in one or two variants depending on the portal's version.
bool read_value(GVariant* value, std::uint32_t& out) {
    // Takes an extra reference so that the loop can drop each level the same way, while the
    // caller's `value` keeps its own reference.
    GVariant* v = g_variant_ref(value);
    // Unwraps nesting to any depth: a variant inside a variant around the uint32 1 gives 1.
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    // Any type other than uint32 answers false and leaves `out` unchanged.
    bool ok = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32);
    if (ok) out = g_variant_get_uint32(v);
    g_variant_unref(v);
    return ok;
}

class PortalWatch final : public ColorSchemeWatch {
public:
    explicit PortalWatch(std::function<void(ColorScheme)> changed) : changed_(std::move(changed)) {
        cancel_ = g_cancellable_new();
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Without a session bus nothing is subscribed and no Read is made, so `changed_` is never
        // called.
        if (!bus_) return;
        // The subscription filters on sender, interface, member, path and first argument, so only
        // signals for the appearance namespace arrive; the key is checked in on_signal.
        subscription_ =
            g_dbus_connection_signal_subscribe(bus_, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &PortalWatch::on_signal, this, nullptr);
        // The Read has a 2000 ms timeout. GDBus checks the reply against "(v)", so a reply of
        // another shape arrives as an error.
        g_dbus_connection_call(bus_, kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, cancel_, &PortalWatch::on_read,
                               this);
    }

    ~PortalWatch() override {
        // Cancels first, so a Read still pending finishes with a cancellation error and on_read
        // leaves `data` alone.
        g_cancellable_cancel(cancel_);
        if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        if (bus_) g_object_unref(bus_);
        g_object_unref(cancel_);
    }

private:
    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            // No portal, or one without the setting: GTK's own setting stands. After a
            // cancellation `data` is gone, so nothing of it is touched.
            g_error_free(error);
            return;
        }
        // Child 0 of the "(v)" reply is the variant, which read_value unwraps further.
        GVariant* value = g_variant_get_child_value(reply, 0);
        std::uint32_t scheme = 0;
        if (read_value(value, scheme)) static_cast<PortalWatch*>(data)->changed_(color_scheme_from_portal(scheme));
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                          gpointer data) {
        // Parameters of any other shape are ignored.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const char* name_space = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        // The "&s" strings are borrowed from `parameters`, while `value` comes back as a new
        // reference that is dropped below.
        g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
        std::uint32_t scheme = 0;
        // Other keys in the namespace are ignored.
        if (g_strcmp0(key, kKey) == 0 && read_value(value, scheme))
            static_cast<PortalWatch*>(data)->changed_(color_scheme_from_portal(scheme));
        g_variant_unref(value);
    }

    std::function<void(ColorScheme)> changed_;
    GCancellable* cancel_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
};

}  // namespace

ColorScheme color_scheme_from_portal(std::uint32_t value) {
    switch (value) {
        case 1: return ColorScheme::dark;
        case 2: return ColorScheme::light;
        default: return ColorScheme::no_preference;
    }
}

std::unique_ptr<ColorSchemeWatch> watch_color_scheme(std::function<void(ColorScheme)> changed) {
    return std::make_unique<PortalWatch>(std::move(changed));
}

}  // namespace korimel::platform

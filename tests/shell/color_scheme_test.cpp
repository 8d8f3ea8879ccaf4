// The desktop's colour scheme read from a settings portal on the session bus (ctest runs the
// tests inside their own bus), then followed through its change signal.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/color_scheme.hpp"
#include "support/hang_limit.hpp"

using namespace korimel::platform;

namespace {

// A portal that answers "Read" for the colour scheme, boxed twice as older portals do.
class FakePortal {
public:
    // Opens a connection of its own to the session bus rather than taking the shared one, so the
    // object and name set up here belong to a connection the destructor closes.
    explicit FakePortal(std::uint32_t scheme) : scheme_(scheme) {
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        bus_ =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        g_free(address);
        // The XML describes just the Read method and the SettingChanged signal, so
        // node->interfaces[0] below is that one interface; the node info is released right after
        // registration.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.portal.Settings'>"
            "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' "
            "direction='out'/></method>"
            "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
            "</interface></node>",
            nullptr);
        // Static so the table outlives the constructor; only method calls are routed, and the
        // property handlers stay null because the interface declares no properties.
        static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Asks the bus daemon for the portal's well-known name so calls addressed to that name
        // reach this object; the reply is only released and its content is not looked at.
        GVariant* owned =
            g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
    }
    ~FakePortal() {
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    // Emits SettingChanged with the value boxed once inside the "v" argument, unlike Read's double
    // box; flushing sends it out before the test starts pumping the main context.
    void change(const char* name_space, const char* key, std::uint32_t scheme) {
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", name_space, key, g_variant_new_uint32(scheme)), nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    // Answers every Read with the stored scheme whatever namespace and key were asked, wrapping it
    // in a variant that the "(v)" reply wraps again.
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        GVariant* boxed = g_variant_new_variant(g_variant_new_uint32(self->scheme_));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", boxed));
    }

    // The value every Read returns; change() only emits a signal and leaves this unchanged.
    std::uint32_t scheme_;
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
};

// Runs the default main context until `count` schemes arrived or the hang limit passed.
void wait_for(const std::vector<ColorScheme>& seen, std::size_t count) {
    auto until = std::chrono::steady_clock::now() + korimel::testing::hang_limit();
    while (seen.size() < count && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

TEST(ColorScheme, PortalValues) {
    EXPECT_EQ(color_scheme_from_portal(0), ColorScheme::no_preference);
    EXPECT_EQ(color_scheme_from_portal(1), ColorScheme::dark);
    EXPECT_EQ(color_scheme_from_portal(2), ColorScheme::light);
    // A portal value outside 0 to 2, here 7, falls back to no_preference just as 0 does.
    EXPECT_EQ(color_scheme_from_portal(7), ColorScheme::no_preference);
}

TEST(ColorScheme, ReadsThePortalThenFollowsItsChanges) {
    // Created before the watch so that the watch's first Read is answered by this object, which
    // returns 1, expected as dark.
    FakePortal portal(1);
    std::vector<ColorScheme> seen;
    // wait_for pumps the default main context so the callback can be delivered; watch is held
    // until the test ends.
    auto watch = watch_color_scheme([&](ColorScheme s) { seen.push_back(s); });
    wait_for(seen, 1);
    ASSERT_EQ(seen, std::vector<ColorScheme>{ColorScheme::dark});

    // The accent-color change is sent first; since seen must then hold exactly dark and light, a
    // change to another key adds nothing.
    portal.change("org.freedesktop.appearance", "accent-color", 5);
    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    wait_for(seen, 2);
    EXPECT_EQ(seen, (std::vector<ColorScheme>{ColorScheme::dark, ColorScheme::light}));
}

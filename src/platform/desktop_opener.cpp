/*
 * Opens URIs and paths with the desktop's default handler through GIO, and reveals a path by
 * asking the file manager over the session D-Bus to show it, falling back to opening its parent
 * folder. GIO launch errors come back as their message text, while failures on the D-Bus route are
 * dropped and only lead to the fallback.
 */
#include <gio/gio.h>

#include "platform/opener.hpp"

namespace korimel::platform {

namespace {

// Bounded: reveal runs inside synchronous commands on the main thread.
constexpr int kFileManagerTimeoutMs = 3000;

// Copies the message out and frees the error; a null error gives "unknown failure". Callers that
// ignore the text still call it so the GError is freed.
std::string take_message(GError* error) {
    std::string message = error && error->message ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return message;
}

// An empty string when GIO yields no URI.
std::string file_uri(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

class DesktopOpener final : public Opener {
public:
    std::expected<void, std::string> open_uri(const std::string& uri) override {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
            return std::unexpected(take_message(error));
        return {};
    }

    std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
        return open_uri(file_uri(path));
    }

    std::expected<void, std::string> reveal_path(const std::filesystem::path& path) override {
        if (show_items(path)) return {};
        // A path with no parent part, such as a bare "notes.txt", is opened itself rather than a
        // folder.
        auto parent = path.has_parent_path() ? path.parent_path() : path;
        return open_path(parent);
    }

private:
    static bool show_items(const std::filesystem::path& path) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            take_message(error);
            return false;
        }
        const std::string uri = file_uri(path);
        const char* uris[] = {uri.c_str(), nullptr};
        // ShowItems takes the URI list and a startup id, sent empty here; the call blocks for at
        // most kFileManagerTimeoutMs.
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error);
        // The reply does not depend on the bus reference, so the bus is released before the reply
        // is checked.
        g_object_unref(bus);
        if (!reply) {
            take_message(error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }
};

}  // namespace

std::shared_ptr<Opener> make_desktop_opener() { return std::make_shared<DesktopOpener>(); }

}  // namespace korimel::platform

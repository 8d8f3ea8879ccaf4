/*
 * Finds the icon of an installed executable and returns it as PNG bytes. app_icon_png asks
 * icon_name for an Icon value, found by scanning the .desktop entries under each data folder's
 * "applications" tree. load_icon then opens that value as a file path, or looks it up through a
 * private GtkIconTheme built over the same data folders. The image is scaled down when larger than
 * 64 pixels and encoded in memory. Owned frees each GLib allocation when it goes out of scope.
 */
#include "platform/app_icons.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace korimel::platform {
namespace {

namespace fs = std::filesystem;

// Frees `p` with `Free` at the end of its scope, and leaves a null `p` alone.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p) Free(p);
    }
};
void free_key_file(GKeyFile* f) { g_key_file_free(f); }
void free_text(gchar* t) { g_free(t); }
void free_strv(gchar** v) { g_strfreev(v); }
void unref(GObject* o) { g_object_unref(o); }

// A missing key or group answers an empty string.
std::string text_key(GKeyFile* file, const char* key) {
    Owned<gchar, free_text> value{g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr)};
    return value.p ? value.p : "";
}

// Whether the command of an Exec or TryExec value starts `executable`.
bool runs(const std::string& command, const fs::path& executable) {
    if (command.empty()) return false;
    Owned<gchar*, free_strv> argv;
    // Splits the value as a shell would, quotes included, and only argv[0] is used, so field codes
    // such as %U among the later arguments do not matter.
    if (!g_shell_parse_argv(command.c_str(), nullptr, &argv.p, nullptr) || !argv.p[0]) return false;
    std::string program = argv.p[0];
    // A bare program name is looked up in PATH, and a name not found there does not count as this
    // program.
    if (program.find('/') == std::string::npos) {
        Owned<gchar, free_text> found{g_find_program_in_path(program.c_str())};
        if (!found.p) return false;
        program = found.p;
    }
    std::error_code a, b;
    // Resolving symlinks lets a link in /usr/bin match the file it points to. Any error on either
    // side makes the answer false.
    const auto left = fs::weakly_canonical(program, a);
    const auto right = fs::weakly_canonical(executable, b);
    return !a && !b && left == right;
}

// The Icon value of the first entry that runs the executable, else of "<app id>.desktop".
std::string icon_name(const fs::path& executable, const std::string& app_id, const IconSearch& search) {
    std::string by_id;
    for (const auto& dir : search.data_dirs) {
        std::error_code ec;
        // The error_code form means a data folder without an "applications" folder yields no
        // entries instead of throwing.
        for (const auto& entry : fs::recursive_directory_iterator(dir / "applications", ec)) {
            if (entry.path().extension() != ".desktop") continue;
            Owned<GKeyFile, free_key_file> file{g_key_file_new()};
            if (!g_key_file_load_from_file(file.p, entry.path().c_str(), G_KEY_FILE_NONE, nullptr)) continue;
            const std::string icon = text_key(file.p, G_KEY_FILE_DESKTOP_KEY_ICON);
            // An entry without an Icon is skipped before either test, so neither kind of match can
            // answer an empty name.
            if (icon.empty()) continue;
            // A matching Exec or TryExec returns at once, so it beats a match by id even from a
            // later folder. Among several such entries, the order of data_dirs decides.
            if (runs(text_key(file.p, G_KEY_FILE_DESKTOP_KEY_EXEC), executable) ||
                runs(text_key(file.p, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC), executable))
                return icon;
            // Keeps the first "<app_id>.desktop" that has an icon as the fallback; entries in
            // subfolders count too, since only the stem is compared.
            if (by_id.empty() && entry.path().stem() == app_id) by_id = icon;
        }
    }
    return by_id;
}

GdkPixbuf* load_icon(const std::string& name, const IconSearch& search) {
    // The caller never passes an empty name. A name starting with '/' is loaded as a file, scaled
    // to fit while keeping its proportions.
    if (name.front() == '/')
        return gdk_pixbuf_new_from_file_at_scale(name.c_str(), kAppIconSize, kAppIconSize, TRUE, nullptr);
    // A fresh theme rather than the default one, so the search path is exactly the IconSearch
    // folders, with all the icons folders before all the pixmaps folders.
    Owned<GObject, unref> theme{G_OBJECT(gtk_icon_theme_new())};
    std::vector<std::string> paths;
    for (const auto& dir : search.data_dirs) paths.push_back((dir / "icons").string());
    for (const auto& dir : search.data_dirs) paths.push_back((dir / "pixmaps").string());
    std::vector<const gchar*> raw;
    for (const auto& p : paths) raw.push_back(p.c_str());
    gtk_icon_theme_set_search_path(GTK_ICON_THEME(theme.p), raw.data(), static_cast<gint>(raw.size()));
    gtk_icon_theme_set_custom_theme(GTK_ICON_THEME(theme.p), search.theme.empty() ? "hicolor" : search.theme.c_str());
    // Any lookup error answers null, which app_icon_png treats as no icon.
    return gtk_icon_theme_load_icon(GTK_ICON_THEME(theme.p), name.c_str(), kAppIconSize, GTK_ICON_LOOKUP_FORCE_SIZE,
                                    nullptr);
}

}  // namespace

IconSearch desktop_icon_search() {
    IconSearch search;
    search.data_dirs.emplace_back(g_get_user_data_dir());
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) search.data_dirs.emplace_back(*dir);
    // The theme name is read only when a display is open; otherwise it stays empty, and load_icon
    // falls back to hicolor.
    if (gdk_display_get_default()) {
        gchar* theme = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-icon-theme-name", &theme, nullptr);
        if (theme) search.theme = theme;
        g_free(theme);
    }
    return search;
}

std::optional<std::string> app_icon_png(const fs::path& executable, const std::string& app_id,
                                        const IconSearch& search) {
    const std::string name = icon_name(executable, app_id, search);
    if (name.empty()) return std::nullopt;
    Owned<GObject, unref> pixbuf{G_OBJECT(load_icon(name, search))};
    if (!pixbuf.p) return std::nullopt;
    GdkPixbuf* image = GDK_PIXBUF(pixbuf.p);
    // A theme may hand back a larger image than asked for: fit it in 64 pixels.
    const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
    Owned<GObject, unref> scaled;
    if (w > kAppIconSize || h > kAppIconSize) {
        // For 128 by 96 the factor is 0.5, giving 64 by 48. The max with 1 keeps a very thin image
        // from reaching zero, so 1000 by 10 gives 64 by 1.
        const double f = static_cast<double>(kAppIconSize) / std::max(w, h);
        scaled.p = G_OBJECT(gdk_pixbuf_scale_simple(image, std::max(1, static_cast<int>(w * f)),
                                                    std::max(1, static_cast<int>(h * f)), GDK_INTERP_BILINEAR));
        if (!scaled.p) return std::nullopt;
        image = GDK_PIXBUF(scaled.p);
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    // After a successful encode the bytes are copied into the string and GLib's buffer is freed.
    if (!gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

}  // namespace korimel::platform

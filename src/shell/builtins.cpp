// The shell's built-in operations offered to pages. The grant check has already passed.
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "shell/shell.hpp"

namespace korimel::shell {

namespace {

using commands::Answer;
namespace fs = std::filesystem;

// Takes GLib's first language name, drops the codeset and modifier, and turns underscores into
// hyphens: "de_DE.UTF-8" gives "de-DE", while "C", "POSIX" and an empty name give "en-US".
std::string system_locale() {
    const char* const* names = g_get_language_names();
    std::string name = names && names[0] ? names[0] : "C";
    if (auto dot = name.find_first_of(".@"); dot != std::string::npos) name.resize(dot);
    if (name == "C" || name == "POSIX" || name.empty()) return "en-US";
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// Answers the machine name uname gives, such as x86_64, with "arm64" renamed to "aarch64"; when
// uname fails it answers "unknown".
std::string arch() {
    struct utsname u;
    if (uname(&u) != 0) return "unknown";
    std::string machine = u.machine;
    if (machine == "arm64") return "aarch64";
    return machine;
}

// Answers the kernel release from uname, or "unknown" when uname fails.
std::string os_version() {
    struct utsname u;
    return uname(&u) == 0 ? u.release : "unknown";
}

// Every text argument below is read through json::string_member_or, so that helper, not the
// operations, decides how a missing or non-string member reads.
std::string text_arg(const nlohmann::json& args, const char* key) { return json::string_member_or(args, key); }

}  // namespace

// Compares the operation name with each known name in turn and calls reply exactly once on every
// path; a name it does not know falls through to the rejection at the end.
void Shell::run_builtin(PageWindow& w, const std::string& cmd, const nlohmann::json& args,
                        std::function<void(Answer)> reply) {
    // cmd must begin with kBuiltinPrefix, because only the prefix's length is skipped; a cmd
    // shorter than the prefix makes substr throw std::out_of_range.
    std::string_view op = std::string_view(cmd).substr(kBuiltinPrefix.size());
    GtkWindow* gw = w.window;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
    // A window that is not yet realized has no GdkWindow, so state stays empty and the fullscreen,
    // minimized and always-on-top answers all read false.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
    // Replies with a boolean; a GdkWindowState mask passed in converts to true when any of its
    // bits is set.
    auto flag = [&](bool value) { reply(Answer::ok(value)); };

    // The application
    if (op == "app.name") return reply(Answer::ok(context_.package.name));
    if (op == "app.version") return reply(Answer::ok(context_.package.version));
    if (op == "app.identifier") return reply(Answer::ok(context_.config.identifier));
    if (op == "app.bundle_type") return reply(Answer::ok(nullptr));
    if (op == "app.supports_multiple_windows") return flag(true);

    // Events: pages listen on their own side; emitting reaches every page or one window.
    if (op == "event.listen" || op == "event.unlisten") return reply(Answer::ok());
    if (op == "event.emit" || op == "event.emit_to") {
        std::string event = text_arg(args, "event");
        if (event.empty()) return reply(Answer::reject("event name missing"));
        // A missing payload is sent as the JSON text null.
        std::string payload = (args.contains("payload") ? args["payload"] : nlohmann::json()).dump();
        if (op == "event.emit") {
            emit_all(event, payload);
        } else if (PageWindow* target = window(text_arg(args, "target"))) {
            if (target->ready) deliver_event(*target, event, payload);
        }
        return reply(Answer::ok());
    }

    // The calling window
    if (op == "window.get_all_windows") {
        nlohmann::json labels = nlohmann::json::array();
        for (const auto& [label, _] : windows_) labels.push_back(label);
        return reply(Answer::ok(labels));
    }
    if (op == "window.title") return reply(Answer::ok(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""));
    if (op == "window.is_fullscreen") return flag(state & GDK_WINDOW_STATE_FULLSCREEN);
    if (op == "window.is_maximized") return flag(gtk_window_is_maximized(gw));
    if (op == "window.is_minimized") return flag(state & GDK_WINDOW_STATE_ICONIFIED);
    if (op == "window.is_focused") return flag(gtk_window_is_active(gw));
    if (op == "window.is_decorated") return flag(gtk_window_get_decorated(gw));
    if (op == "window.is_resizable") return flag(gtk_window_get_resizable(gw));
    if (op == "window.is_visible") return flag(gtk_widget_get_visible(GTK_WIDGET(gw)));
    if (op == "window.is_maximizable" || op == "window.is_minimizable" || op == "window.is_closable" ||
        op == "window.is_enabled")
        return flag(true);
    if (op == "window.is_always_on_top") return flag(state & GDK_WINDOW_STATE_ABOVE);
    if (op == "window.scale_factor") return reply(Answer::ok(gtk_widget_get_scale_factor(GTK_WIDGET(gw))));
    // The inner and outer answers are the same: the window size GTK reports, multiplied by the
    // scale factor, so 800 by 600 at scale 2 answers 1600 by 1200.
    if (op == "window.inner_size" || op == "window.outer_size") {
        int width = 0, height = 0;
        gtk_window_get_size(gw, &width, &height);
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
        return reply(Answer::ok({{"width", width * scale}, {"height", height * scale}}));
    }
    if (op == "window.inner_position" || op == "window.outer_position") {
        int x = 0, y = 0;
        gtk_window_get_position(gw, &x, &y);
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
        return reply(Answer::ok({{"x", x * scale}, {"y", y * scale}}));
    }
    // The answer comes from GTK's gtk-application-prefer-dark-theme setting alone; FALSE answers
    // "light".
    if (op == "window.theme") {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return reply(Answer::ok(dark ? "dark" : "light"));
    }
    if (op == "window.close") {
        gtk_window_close(gw);
        return reply(Answer::ok());
    }
    if (op == "window.minimize") {
        gtk_window_iconify(gw);
        return reply(Answer::ok());
    }
    if (op == "window.maximize") {
        gtk_window_maximize(gw);
        return reply(Answer::ok());
    }
    if (op == "window.toggle_maximize") {
        if (gtk_window_is_maximized(gw)) gtk_window_unmaximize(gw);
        else gtk_window_maximize(gw);
        return reply(Answer::ok());
    }
    if (op == "window.set_fullscreen") {
        if (args.value("value", false)) gtk_window_fullscreen(gw);
        else gtk_window_unfullscreen(gw);
        return reply(Answer::ok());
    }
    // Starts a move drag as though button 1 were pressed at the pointer's current screen position;
    // with no pointer device, the drag starts from 0,0.
    if (op == "window.start_dragging") {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(gw, 1, x, y, GDK_CURRENT_TIME);
        return reply(Answer::ok());
    }
    if (op == "window.show") {
        gtk_widget_show(GTK_WIDGET(gw));
        return reply(Answer::ok());
    }
    if (op == "window.hide") {
        gtk_widget_hide(GTK_WIDGET(gw));
        return reply(Answer::ok());
    }
    if (op == "window.set_focus") {
        gtk_window_present(gw);
        return reply(Answer::ok());
    }

    // Operating-system information
    if (op == "os.arch") return reply(Answer::ok(arch()));
    if (op == "os.exe_extension") return reply(Answer::ok(""));
    if (op == "os.family") return reply(Answer::ok("unix"));
    if (op == "os.locale") return reply(Answer::ok(system_locale()));
    if (op == "os.os_type" || op == "os.platform") return reply(Answer::ok("linux"));
    if (op == "os.version") return reply(Answer::ok(os_version()));
    if (op == "os.hostname") return reply(Answer::ok(g_get_host_name()));

    // The program's log
    if (op == "log.log") {
        static const auto logger = log::target("webview");
        // Levels 1, 2, 4 and 5 map to trace, debug, warn and error; level 3, a missing level and
        // any other number log at info.
        int level = args.value("level", 3);
        std::string message = text_arg(args, "message");
        switch (level) {
            case 1: logger->trace("{}", message); break;
            case 2: logger->debug("{}", message); break;
            case 4: logger->warn("{}", message); break;
            case 5: logger->error("{}", message); break;
            default: logger->info("{}", message); break;
        }
        return reply(Answer::ok());
    }

    // The saved window state
    if (op == "window_state.filename") return reply(Answer::ok(std::string(kWindowStateFile)));
    if (op == "window_state.save_window_state") {
        if (auto saved = save_window_states(); !saved) return reply(Answer::reject(saved.error()));
        return reply(Answer::ok());
    }
    if (op == "window_state.restore_state") {
        restore_window_state(w);
        return reply(Answer::ok());
    }

    // Paths
    if (op == "path.join") {
        fs::path out;
        // Parts that are not strings are skipped, and a missing list joins to an empty path; ["a",
        // "../b"] joins to a/../b, which normalizes to b.
        for (const auto& part : args.value("paths", nlohmann::json::array()))
            if (part.is_string()) out /= part.get<std::string>();
        return reply(Answer::ok(out.lexically_normal().string()));
    }
    if (op == "path.normalize") return reply(Answer::ok(fs::path(text_arg(args, "path")).lexically_normal().string()));
    if (op == "path.dirname") return reply(Answer::ok(fs::path(text_arg(args, "path")).parent_path().string()));
    if (op == "path.basename") return reply(Answer::ok(fs::path(text_arg(args, "path")).filename().string()));
    if (op == "path.extname") {
        // extension() keeps the leading dot, which is cut off here: "x.tar.gz" gives "gz", and a
        // name with no extension gives an empty text.
        auto ext = fs::path(text_arg(args, "path")).extension().string();
        return reply(Answer::ok(ext.empty() ? ext : ext.substr(1)));
    }
    if (op == "path.is_absolute") return flag(fs::path(text_arg(args, "path")).is_absolute());

    // Every name not matched above lands here and is refused with the full command name.
    reply(Answer::reject(fmt::format("{} is not available in this build", cmd)));
}

}  // namespace korimel::shell

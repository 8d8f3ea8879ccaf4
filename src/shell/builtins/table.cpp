/*
 * Holds the shell's built-in operations as a fixed table of rows, each with a name, the windows
 * granted it and a handler, and looks operations up by name. Each handler gets a BuiltinCall
 * carrying the name, the arguments, the host and answer_later. It returns either an Answer to send
 * at once, or an empty outcome once it has arranged for answer_later to be called. Handlers read
 * their arguments through typed helpers that turn a wrong type into a rejection, and they reach
 * windows, menus, events and saved state only through BuiltinHost. BuiltinTable copies the rows,
 * adding the test rows when asked, and find searches them by name.
 */
#include "shell/builtins/table.hpp"

#include <glib.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <asio/post.hpp>

#include "commands/dispatcher.hpp"
#include "korimel/app_handle.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/config.hpp"
#include "shell/window_state.hpp"

namespace korimel::shell {

namespace {

using commands::Answer;
namespace fs = std::filesystem;

// ---- Members of the arguments, each with its type checked. A missing member takes the
// fallback; a member of another type refuses the call.

Answer wrong_type(const BuiltinCall& call, std::string_view key, std::string_view expected) {
    // Builds the rejection text from the call's name and the key, so every helper's wrong-type
    // answer reads the same way.
    return Answer::reject(commands::invalid_args_text(call.name, key, fmt::format("expected {}", expected)));
}

// A missing member reads as empty text, so a caller that needs a value must test for empty itself,
// as emit does with the event name.
std::expected<std::string, Answer> text(const BuiltinCall& call, std::string_view key) {
    auto it = call.args.find(key);
    if (it == call.args.end()) return std::string();
    if (!it->is_string()) return std::unexpected(wrong_type(call, key, "a string"));
    return it->get<std::string>();
}

// A missing flag reads false, and a 0 or a 1 given in place of a boolean refuses the call.
std::expected<bool, Answer> flag(const BuiltinCall& call, std::string_view key) {
    auto it = call.args.find(key);
    if (it == call.args.end()) return false;
    if (!it->is_boolean()) return std::unexpected(wrong_type(call, key, "a boolean"));
    return it->get<bool>();
}

// Only JSON integers pass: 3 is read, while 3.0 is a float and refuses the call.
std::expected<std::int64_t, Answer> integer(const BuiltinCall& call, std::string_view key, std::int64_t fallback) {
    auto it = call.args.find(key);
    if (it == call.args.end()) return fallback;
    if (!it->is_number_integer()) return std::unexpected(wrong_type(call, key, "an integer"));
    return it->get<std::int64_t>();
}

// One non-string item refuses the whole call, even when earlier items have already been taken.
std::expected<std::vector<std::string>, Answer> texts(const BuiltinCall& call, std::string_view key) {
    std::vector<std::string> out;
    auto it = call.args.find(key);
    if (it == call.args.end()) return out;
    if (!it->is_array()) return std::unexpected(wrong_type(call, key, "a sequence of strings"));
    for (const auto& item : *it) {
        if (!item.is_string()) return std::unexpected(wrong_type(call, key, "a sequence of strings"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// ---- Facts of the system

std::string system_locale() {
    // Drops the codeset and modifier from GLib's first language name and turns underscores into
    // hyphens: "pt_BR.UTF-8" gives "pt-BR", while C, POSIX and an empty name give "en-US".
    const char* const* names = g_get_language_names();
    std::string name = names && names[0] ? names[0] : "C";
    if (auto dot = name.find_first_of(".@"); dot != std::string::npos) name.resize(dot);
    if (name == "C" || name == "POSIX" || name.empty()) return "en-US";
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// Answers uname's machine name with "arm64" renamed to "aarch64", or "unknown" when uname fails.
std::string arch() {
    struct utsname u;
    if (uname(&u) != 0) return "unknown";
    std::string machine = u.machine;
    if (machine == "arm64") return "aarch64";
    return machine;
}

std::string os_version() {
    struct utsname u;
    return uname(&u) == 0 ? u.release : "unknown";
}

// ---- The operations

BuiltinOutcome not_available(const BuiltinCall& call) {
    // Answers every granted operation that has no handler yet, with a rejection that names the
    // call.
    return Answer::reject(fmt::format("{} is not available in this build", call.name));
}

// Succeeds with no value; used for calls that need nothing from the shell, such as event
// listening, which pages handle on their own side.
BuiltinOutcome nothing(const BuiltinCall&) { return Answer::ok(); }
BuiltinOutcome yes(const BuiltinCall&) { return Answer::ok(true); }

// Serves both event.emit and event.emit_to and tells them apart by the name's ending: only
// event.emit ends in ".emit", so every other name sends to one target window.
BuiltinOutcome emit(const BuiltinCall& call) {
    auto event = text(call, "event");
    if (!event) return event.error();
    if (event->empty()) return Answer::reject("event name missing");
    auto payload = call.args.find("payload");
    // A missing payload is sent as the text null, and any JSON value that is given goes on as its
    // compact text.
    std::string payload_json = (payload == call.args.end() ? nlohmann::json() : *payload).dump();
    if (call.name.ends_with(".emit")) {
        call.host.emit_all(*event, payload_json);
    } else {
        auto target = text(call, "target");
        if (!target) return target.error();
        // A missing target reads as an empty label, which is handed to the host unchanged.
        call.host.emit_to(*target, *event, payload_json);
    }
    return Answer::ok();
}

// Each flag gets its own instance, so a table row chooses the flag through the template argument.
template <WindowFlag F>
BuiltinOutcome window_is(const BuiltinCall& call) {
    return Answer::ok(call.host.window_is(F));
}

template <WindowAction A>
BuiltinOutcome window_do(const BuiltinCall& call) {
    call.host.window_do(A);
    return Answer::ok();
}

// Multiplies the host's logical size by its scale factor: 800 by 600 at scale 2 answers 1600 by
// 1200. The inner and outer sizes share this handler.
BuiltinOutcome window_size(const BuiltinCall& call) {
    LogicalSize size = call.host.window_size();
    int scale = call.host.scale_factor();
    return Answer::ok({{"width", size.width * scale}, {"height", size.height * scale}});
}

// Scales the logical position the same way as the size, so (10, 20) at scale 2 answers (20, 40);
// the inner and outer positions share this handler.
BuiltinOutcome window_position(const BuiltinCall& call) {
    LogicalPoint at = call.host.window_position();
    int scale = call.host.scale_factor();
    return Answer::ok({{"x", at.x * scale}, {"y", at.y * scale}});
}

BuiltinOutcome set_fullscreen(const BuiltinCall& call) {
    auto value = flag(call, "value");
    if (!value) return value.error();
    // A missing value reads false, so set_fullscreen without arguments leaves fullscreen.
    call.host.window_do(*value ? WindowAction::fullscreen : WindowAction::unfullscreen);
    return Answer::ok();
}

BuiltinOutcome set_app_menu(const BuiltinCall& call) {
    auto menu = parse_app_menu(call.args);
    if (!menu) return Answer::reject(menu.error());
    call.host.set_app_menu(std::move(*menu));
    return Answer::ok();
}

// With `items`, a menu of the page's own, answered with the chosen id (null when none was
// chosen); without, the application menu.
BuiltinOutcome popup_app_menu(const BuiltinCall& call) {
    // x and y are checked as integers but narrowed to int for the anchor.
    auto x = integer(call, "x", 0);
    if (!x) return x.error();
    auto y = integer(call, "y", 0);
    if (!y) return y.error();
    auto rtl = flag(call, "rtl");
    if (!rtl) return rtl.error();
    const MenuAnchor at{{static_cast<int>(*x), static_cast<int>(*y)}, *rtl};
    if (auto items = call.args.find("items"); items != call.args.end()) {
        auto menu = parse_popup_menu(*items);
        if (!menu) return Answer::reject(menu.error());
        // A copy of answer_later goes into the callback so that it outlives this call.
        auto answer = call.answer_later;
        const bool shown = call.host.popup_menu(std::move(*menu), at, [answer](std::string id) {
            // An empty id means the menu closed with no choice, which answers with no value;
            // otherwise the answer is the chosen id.
            answer(id.empty() ? Answer::ok() : Answer::ok(std::move(id)));
        });
        // When the menu cannot be shown the callback is never called, so the answer has to be
        // given here.
        if (!shown) return Answer::reject("the menu could not be shown");
        // An empty outcome: the answer comes later, from the callback above.
        return std::nullopt;
    }
    // Without items, the application menu opens at the same anchor; when no menu has been set the
    // call is refused.
    if (!call.host.popup_app_menu(at)) return Answer::reject("no application menu has been set");
    return Answer::ok();
}

// The window shell's names of the edges, as the page passes them.
BuiltinOutcome start_resize_dragging(const BuiltinCall& call) {
    // Corner names use hyphens, as pages pass them: "north-east", not north_east.
    static constexpr std::pair<std::string_view, ResizeEdge> kEdges[] = {
        {"north", ResizeEdge::north},
        {"south", ResizeEdge::south},
        {"east", ResizeEdge::east},
        {"west", ResizeEdge::west},
        {"north-east", ResizeEdge::north_east},
        {"north-west", ResizeEdge::north_west},
        {"south-east", ResizeEdge::south_east},
        {"south-west", ResizeEdge::south_west},
    };
    auto edge = text(call, "value");
    if (!edge) return edge.error();
    for (const auto& [name, value] : kEdges) {
        if (name != *edge) continue;
        call.host.window_begin_resize(value);
        return Answer::ok();
    }
    // A missing value reads as empty text and is refused here as an unknown edge.
    return Answer::reject(fmt::format("invalid args `value` for command `{}`: unknown edge \"{}\"", call.name, *edge));
}

BuiltinOutcome log_line(const BuiltinCall& call) {
    // Static, so the logger is made on the first call and shared by every later one.
    static const auto logger = log::target("webview");
    // The level defaults to 3 (info). A level that is not an integer refuses the call, while an
    // integer outside 1 to 5 logs at info.
    auto level = integer(call, "level", 3);
    if (!level) return level.error();
    auto message = text(call, "message");
    if (!message) return message.error();
    switch (*level) {
        case 1: logger->trace("{}", *message); break;
        case 2: logger->debug("{}", *message); break;
        case 4: logger->warn("{}", *message); break;
        case 5: logger->error("{}", *message); break;
        default: logger->info("{}", *message); break;
    }
    return Answer::ok();
}

BuiltinOutcome save_window_state(const BuiltinCall& call) {
    // The host's error text becomes the page's rejection as it is.
    if (auto saved = call.host.save_window_states(); !saved) return Answer::reject(saved.error());
    return Answer::ok();
}

BuiltinOutcome restore_window_state(const BuiltinCall& call) {
    call.host.restore_window_state();
    return Answer::ok();
}

BuiltinOutcome path_join(const BuiltinCall& call) {
    auto parts = texts(call, "paths");
    if (!parts) return parts.error();
    fs::path out;
    // Joins every part in order, so ["a", "../b"] normalizes to "b", and a missing list answers an
    // empty text.
    for (const auto& part : *parts) out /= part;
    return Answer::ok(out.lexically_normal().string());
}

// The operations on one path argument.
template <std::string (*F)(const fs::path&)>
BuiltinOutcome on_path(const BuiltinCall& call) {
    // A missing path reads as empty text, so each operation then works on an empty path.
    auto path = text(call, "path");
    if (!path) return path.error();
    return Answer::ok(F(fs::path(*path)));
}

std::string normalized(const fs::path& p) { return p.lexically_normal().string(); }
std::string dirname(const fs::path& p) { return p.parent_path().string(); }
std::string basename(const fs::path& p) { return p.filename().string(); }
// extension() keeps the dot, which is cut off: "x.tar.gz" gives "gz".
std::string extname(const fs::path& p) {
    auto ext = p.extension().string();
    return ext.empty() ? ext : ext.substr(1);
}

BuiltinOutcome is_absolute(const BuiltinCall& call) {
    auto path = text(call, "path");
    if (!path) return path.error();
    // On this platform a path is absolute when it starts with '/'; an empty path answers false.
    return Answer::ok(fs::path(*path).is_absolute());
}

// Runs the drop handling of "main" with the given paths, as a drag from the desktop would.
BuiltinOutcome test_drop(const BuiltinCall& call) {
    auto texts_given = texts(call, "paths");
    if (!texts_given) return texts_given.error();
    std::vector<fs::path> paths(texts_given->begin(), texts_given->end());
    // Reports a drag of paths.size() files. Only when there are paths does it then report zero and
    // drop them, so an empty list reports a drag of zero and drops nothing.
    call.host.files_dragging(paths.size());
    if (!paths.empty()) {
        call.host.files_dragging(0);
        call.host.files_dropped(paths);
    }
    return Answer::ok();
}

// Sends `count` numbered messages (`interval_ms` apart) into the page's channel from a runtime
// thread and answers how many sends were accepted.
BuiltinOutcome test_channel(const BuiltinCall& call) {
    auto count = integer(call, "count", 0);
    if (!count) return count.error();
    auto interval_ms = integer(call, "interval_ms", 0);
    if (!interval_ms) return interval_ms.error();
    auto argument = call.args.find("channel");
    // The channel comes from the app handle for this window's label, with the page's channel
    // argument, or null when it is missing; a failure's text becomes the rejection.
    auto channel =
        call.host.app()->channel(call.host.window_label(), argument == call.args.end() ? nlohmann::json() : *argument);
    if (!channel) return Answer::reject(channel.error());
    auto interval = std::chrono::milliseconds(*interval_ms);
    // The sends run on the runtime's executor, away from the calling thread, and the answer is
    // given from there through answer_later.
    asio::post(call.host.runtime()->executor(),
               [channel = *channel, count = *count, interval, answer = call.answer_later] {
                   int accepted = 0;
                   for (std::int64_t i = 0; i < count; ++i) {
                       // Waits only between sends: count 3 with interval 10 sends n = 0, 1 and 2
                       // with two 10 ms waits. An interval of zero or less never sleeps, and a
                       // count of zero or less answers 0.
                       if (i > 0 && interval.count() > 0) std::this_thread::sleep_for(interval);
                       // Counts only the sends the channel accepted, so a page that stops reading
                       // gets back fewer than count.
                       accepted += channel->send(nlohmann::json{{"n", i}}) ? 1 : 0;
                   }
                   answer(Answer::ok(accepted));
               });
    // An empty outcome, because the answer comes from the posted task.
    return std::nullopt;
}

using W = WindowFlag;
using A = WindowAction;
// The grant sets for the rows below: kBoth for both windows, kMain for "main" alone and kPanel for
// the quick-pane window alone.
constexpr unsigned kBoth = kBothWindows, kMain = kMainWindow, kPanel = kQuickPaneWindow;

// NOTE: the grants are the pages' basic set, granted to both windows whether or not a page
// calls them (the menus among them), and each window's own operations; the operations not
// built yet keep their grants and answer that they are not available.
const BuiltinOperation kOperations[] = {
    // The application
    {"shell:app.name", kBoth,
     [](const BuiltinCall& c) -> BuiltinOutcome { return Answer::ok(c.host.context().package.name); }},
    {"shell:app.version", kBoth,
     [](const BuiltinCall& c) -> BuiltinOutcome { return Answer::ok(c.host.context().package.version); }},
    {"shell:app.identifier", kBoth,
     [](const BuiltinCall& c) -> BuiltinOutcome { return Answer::ok(c.host.context().config.identifier); }},
    {"shell:app.bundle_type", kBoth, [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok(nullptr); }},
    {"shell:app.supports_multiple_windows", kBoth, yes},
    {"shell:app.register_listener", kBoth, not_available},
    {"shell:app.remove_listener", kBoth, not_available},

    // Events: pages listen on their own side; emitting reaches every page or one window.
    {"shell:event.listen", kBoth, nothing},
    {"shell:event.unlisten", kBoth, nothing},
    {"shell:event.emit", kBoth, emit},
    {"shell:event.emit_to", kBoth, emit},

    // Images
    {"shell:image.new", kBoth, not_available},
    {"shell:image.from_bytes", kBoth, not_available},
    {"shell:image.from_path", kBoth, not_available},
    {"shell:image.rgba", kBoth, not_available},
    {"shell:image.size", kBoth, not_available},

    // Menus
    {"shell:menu.new", kBoth, not_available},
    {"shell:menu.append", kBoth, not_available},
    {"shell:menu.prepend", kBoth, not_available},
    {"shell:menu.insert", kBoth, not_available},
    {"shell:menu.remove", kBoth, not_available},
    {"shell:menu.remove_at", kBoth, not_available},
    {"shell:menu.items", kBoth, not_available},
    {"shell:menu.get", kBoth, not_available},
    {"shell:menu.popup", kBoth, popup_app_menu},
    {"shell:menu.create_default", kBoth, not_available},
    {"shell:menu.set_as_app_menu", kBoth, set_app_menu},
    {"shell:menu.set_as_window_menu", kBoth, not_available},
    {"shell:menu.set_as_windows_menu", kBoth, not_available},
    {"shell:menu.set_as_help_menu", kBoth, not_available},
    {"shell:menu.text", kBoth, not_available},
    {"shell:menu.set_text", kBoth, not_available},
    {"shell:menu.is_enabled", kBoth, not_available},
    {"shell:menu.set_enabled", kBoth, not_available},
    {"shell:menu.is_checked", kBoth, not_available},
    {"shell:menu.set_checked", kBoth, not_available},
    {"shell:menu.set_accelerator", kBoth, not_available},
    {"shell:menu.set_icon", kBoth, not_available},

    // Paths
    {"shell:path.resolve_directory", kBoth, not_available},
    {"shell:path.resolve", kBoth, not_available},
    {"shell:path.normalize", kBoth, on_path<normalized>},
    {"shell:path.join", kBoth, path_join},
    {"shell:path.dirname", kBoth, on_path<dirname>},
    {"shell:path.extname", kBoth, on_path<extname>},
    {"shell:path.basename", kBoth, on_path<basename>},
    {"shell:path.is_absolute", kBoth, is_absolute},

    // Shell resources
    {"shell:resources.close", kBoth, not_available},

    // Tray
    {"shell:tray.new", kBoth, not_available},
    {"shell:tray.get_by_id", kBoth, not_available},
    {"shell:tray.remove_by_id", kBoth, not_available},
    {"shell:tray.set_icon", kBoth, not_available},
    {"shell:tray.set_menu", kBoth, not_available},
    {"shell:tray.set_tooltip", kBoth, not_available},
    {"shell:tray.set_title", kBoth, not_available},
    {"shell:tray.set_visible", kBoth, not_available},
    {"shell:tray.set_temp_dir_path", kBoth, not_available},
    {"shell:tray.set_icon_as_template", kBoth, not_available},
    {"shell:tray.set_show_menu_on_left_click", kBoth, not_available},

    // Web views and windows: facts
    {"shell:webview.get_all_webviews", kBoth, not_available},
    {"shell:webview.position", kBoth, not_available},
    {"shell:webview.size", kBoth, not_available},
    {"shell:window.get_all_windows", kBoth,
     [](const BuiltinCall& c) -> BuiltinOutcome { return Answer::ok(c.host.window_labels()); }},
    {"shell:window.scale_factor", kBoth,
     [](const BuiltinCall& c) -> BuiltinOutcome { return Answer::ok(c.host.scale_factor()); }},
    {"shell:window.inner_position", kBoth, window_position},
    {"shell:window.outer_position", kBoth, window_position},
    {"shell:window.inner_size", kBoth, window_size},
    {"shell:window.outer_size", kBoth, window_size},
    {"shell:window.current_monitor", kBoth, not_available},
    {"shell:window.primary_monitor", kBoth, not_available},
    {"shell:window.monitor_from_point", kBoth, not_available},
    {"shell:window.available_monitors", kBoth, not_available},
    {"shell:window.cursor_position", kBoth, not_available},
    {"shell:window.theme", kBoth,
     [](const BuiltinCall& c) -> BuiltinOutcome { return Answer::ok(c.host.prefers_dark_theme() ? "dark" : "light"); }},
    {"shell:window.title", kBoth,
     [](const BuiltinCall& c) -> BuiltinOutcome { return Answer::ok(c.host.window_title()); }},
    {"shell:window.is_fullscreen", kBoth, window_is<W::fullscreen>},
    {"shell:window.is_minimized", kBoth, window_is<W::minimized>},
    {"shell:window.is_maximized", kBoth, window_is<W::maximized>},
    {"shell:window.is_focused", kBoth, window_is<W::focused>},
    {"shell:window.is_decorated", kBoth, window_is<W::decorated>},
    {"shell:window.is_resizable", kBoth, window_is<W::resizable>},
    {"shell:window.is_maximizable", kBoth, yes},
    {"shell:window.is_minimizable", kBoth, yes},
    {"shell:window.is_closable", kBoth, yes},
    {"shell:window.is_visible", kBoth, window_is<W::visible>},
    {"shell:window.is_enabled", kBoth, yes},
    {"shell:window.is_always_on_top", kBoth, window_is<W::always_on_top>},

    // The main window's own controls
    {"shell:window.close", kMain, window_do<A::close>},
    {"shell:window.minimize", kMain, window_do<A::minimize>},
    {"shell:window.maximize", kMain, window_do<A::maximize>},
    {"shell:window.toggle_maximize", kMain, window_do<A::toggle_maximize>},
    {"shell:window.start_dragging", kMain, window_do<A::start_dragging>},
    // NOTE: the main window has no decorations on Linux, so its page offers resizing from the
    // edges itself.
    {"shell:window.start_resize_dragging", kMain, start_resize_dragging},
    {"shell:window.set_fullscreen", kMain, set_fullscreen},
    // Shows and raises the window: the panel when it appears, the main window (hidden by its close
    // control) when the panel hands it a request.
    {"shell:window.set_focus", kBoth, window_do<A::focus>},

    // The quick-entry panel's own controls
    {"shell:window.show", kPanel, window_do<A::show>},
    {"shell:window.hide", kPanel, window_do<A::hide>},

    // Operating-system information
    {"shell:os.arch", kMain, [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok(arch()); }},
    {"shell:os.exe_extension", kMain, [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok(""); }},
    {"shell:os.family", kMain, [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok("unix"); }},
    {"shell:os.locale", kMain, [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok(system_locale()); }},
    {"shell:os.os_type", kMain, [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok("linux"); }},
    {"shell:os.platform", kMain,
     [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok(std::string(kOsPlatform)); }},
    {"shell:os.version", kMain, [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok(os_version()); }},
    {"shell:os.hostname", kMain, [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok(g_get_host_name()); }},

    // The program's log
    {"shell:log.log", kMain, log_line},

    // The saved window state
    {"shell:window_state.filename", kMain,
     [](const BuiltinCall&) -> BuiltinOutcome { return Answer::ok(std::string(kWindowStateFile)); }},
    {"shell:window_state.restore_state", kMain, restore_window_state},
    {"shell:window_state.save_window_state", kMain, save_window_state},
};

// These rows join the table only when BuiltinTable is built with test_hooks, and both are granted
// to the main window alone.
const BuiltinOperation kTestOperations[] = {
    {"test:drop", kMain, test_drop},
    {"test:channel", kMain, test_channel},
};

}  // namespace

// Gives the bit a window's label stands for in an operation's grant set; every label other than
// "main" and "quick-pane" gets kNoWindow.
WindowSet window_bit(std::string_view label) {
    if (label == "main") return kMainWindow;
    if (label == "quick-pane") return kQuickPaneWindow;
    return kNoWindow;
}

// Copies the fixed rows and then, with test hooks on, appends the test rows after them.
BuiltinTable::BuiltinTable(bool test_hooks) : operations_(std::begin(kOperations), std::end(kOperations)) {
    if (test_hooks) operations_.insert(operations_.end(), std::begin(kTestOperations), std::end(kTestOperations));
}

// Searches the copied rows in order and returns the first row whose name matches, or nullptr. The
// test rows come last, so they cannot shadow a shell row of the same name.
const BuiltinOperation* BuiltinTable::find(std::string_view name) const {
    auto it = std::ranges::find(operations_, name, &BuiltinOperation::name);
    return it == operations_.end() ? nullptr : &*it;
}

}  // namespace korimel::shell

// The window shell on GTK 3 + WebKitGTK: the application, its page windows, the asset scheme,
// the page bridge and the application handle the domain sees. Everything here runs on the main
// thread unless a comment says otherwise.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/dispatcher.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/state.hpp"
#include "platform/color_scheme.hpp"
#include "platform/services.hpp"
#include "shell/bridge/log_relay.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/builtins/table.hpp"
#include "shell/config.hpp"
#include "shell/gtk/gtk_handle.hpp"
#include "shell/page_restarts.hpp"
#include "shell/window_state.hpp"

namespace korimel::runtime {
class Runtime;
}

namespace korimel::shell {

class Shell;

struct ShellOptions {
    bool automation = false;         // started by WebKitWebDriver
    bool test_hooks = false;         // the end-to-end tests' own operations
    bool report_first_load = false;  // benchmarks: print when the main page first loaded
    // The run command: print when the main page's first screen is on the display.
    bool report_first_screen = false;
    // Benchmarks: once the main page has loaded and its focused element matches this selector,
    // exit at the first draw of the main view that shows it (what the artist first sees of
    // the ready page); empty: never.
    std::string exit_when_focused;
    // Benchmarks: append the wall-clock time (ms) of every draw of the main view to this file, a
    // line each; empty: none.
    std::string draw_times;
    gint64 started_us = 0;  // monotonic time at entry
};

// What a page window is made from. The main window comes from the configuration; the
// quick-entry panel passes its own.
struct PageWindowOptions : PageWindowFrame {
    bool fixed_size = false;  // min = max = the size
    bool utility = false;     // panel: utility hint, keep-above, skip taskbar and pager
};

// A step of start-up or exit that another area of the program contributes.
struct ShellStep {
    std::string_view name;  // "unregister global shortcuts": failures read "Failed to <name>: …"
    std::function<std::expected<void, std::string>(Shell&)> run;
};

// The steps handed to the shell, each list run in order.
struct ShellSteps {
    // After the start-up windows, before the application state is built; a failing step fails
    // setup and ends the program.
    std::vector<ShellStep> startup;
    // First thing at exit; a failing step is logged and exit goes on.
    std::vector<ShellStep> exit;
};

struct PageWindow {
    PageWindowOptions options;
    // Borrowed: the application owns the window, the window its view.
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    GObjectRef<WebKitUserContentManager> content;
    bridge::PageBridge bridge;
    bool drag_inside = false;
    bool dropping = false;
    guint leave_source = 0;
    PageRestarts restarts;
    // The view taken out of the window once its page could not be brought back; `view` stays
    // valid through this reference.
    GObjectRef<WebKitWebView> detached_view;

    explicit PageWindow(std::string token) : bridge(std::move(token)) {}
};

// Script message replies waiting for their command's answer. WebKit objects are only ever
// touched on the main thread, so the replies stay here and other threads hold just an id. A
// reply may wait long (a request on a hung service), and WebKit lets go of the message's JS
// context when it has been idle a while: the reply is kept, the context only weakly, so the
// reply is never the last to let it go (that destroyed a whole JavaScript VM on the main thread).
class PendingReplies {
public:
    std::uint64_t hold(WebKitScriptMessageReply* reply, JSCContext* js);
    // Answers and lets go of the reply `id`; `view`, any of the program's views, brings back a
    // context for an answer whose message's context is gone.
    void answer(std::uint64_t id, const commands::Answer& answer, WebKitWebView* view);

private:
    struct Pending {
        Pending(ScriptReplyRef r, JSCContext* context) : reply(std::move(r)), js(context) {}
        ScriptReplyRef reply;
        WeakObject<JSCContext> js;
    };
    std::unordered_map<std::uint64_t, std::unique_ptr<Pending>> pending_;
    std::uint64_t next_id_ = 1;
};

// The application handle: thread-safe, outlives nothing it points to (weak).
class ShellHandle final : public AppHandle, public std::enable_shared_from_this<ShellHandle> {
public:
    explicit ShellHandle(std::weak_ptr<Shell> shell) : shell_(std::move(shell)) {}

    void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    void post_to_main(std::function<void()> fn) override;
    std::expected<std::shared_ptr<Channel>, std::string> channel(std::string_view window,
                                                                 const nlohmann::json& argument) override;
    void request_exit(int code) override;
    void request_restart(const std::filesystem::path& executable) override;
    std::optional<std::filesystem::path> data_dir() const override;
    std::optional<std::filesystem::path> log_dir() const override;
    std::optional<std::filesystem::path> resource_dir() const override;

private:
    std::weak_ptr<Shell> shell_;
};

class Shell : public std::enable_shared_from_this<Shell> {
public:
    Shell(AppContext context, ShellOptions options, ShellSteps steps);
    ~Shell();

    // Runs the application until the event loop ends; the process exit code.
    int run();

    // Creates a page window (hidden when options.visible is false). The label must be new.
    PageWindow* create_page_window(const PageWindowOptions& options);
    PageWindow* window(std::string_view label);
    std::vector<std::string> window_labels() const;

    // Sends an event to every page; pages that are not ready yet get it once they are.
    void emit_all(const std::string& event, const std::string& payload_json);

    // Window state: save every kept window, restore one from the file.
    std::expected<void, std::string> save_window_states();
    void restore_window_state(PageWindow& w);

    // Shows "main" again (a second launch).
    void reopen_main();
    void request_exit(int code);
    // Exits like request_exit(0); run() then answers `executable` as restart_target().
    void request_restart(std::filesystem::path executable);
    void use_installed_icons();
    const std::optional<std::filesystem::path>& restart_target() const { return restart_target_; }

    // The drop on "main": the events and the pending drop.
    void files_dragging(std::size_t count);
    void files_dropped(const std::vector<std::filesystem::path>& paths);

    const AppContext& context() const { return context_; }
    const ShellOptions& options() const { return options_; }
    const std::shared_ptr<ShellHandle>& handle() const { return handle_; }
    const std::shared_ptr<platform::Services>& services() const { return services_; }
    std::shared_ptr<Korimel> state() const { return state_; }
    runtime::Runtime* runtime() const { return runtime_.get(); }
    const std::optional<std::filesystem::path>& data_dir() const { return data_dir_; }
    const std::optional<std::filesystem::path>& log_dir() const { return log_dir_; }
    const std::optional<std::filesystem::path>& resource_dir() const { return resource_dir_; }
    GtkApplication* application() const { return app_; }

    // The application menu (app_menu.cpp): its accelerators belong to the main window.
    void set_app_menu(AppMenu menu);
    bool popup_app_menu(PageWindow& w, MenuAnchor at);
    void release_app_menu();
    // A page's own pop-up menu at a point of its view; `chosen` is called once (app_menu.cpp).
    bool popup_menu(PageWindow& w, PopupMenu items, MenuAnchor at, std::function<void(std::string)> chosen);

    // Bridge entry points (bridge.cpp).
    void on_script_message(PageWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
    void deliver_event(PageWindow& w, const bridge::PageEvent& event);
    void page_load_started(PageWindow& w);
    // The page's web process ended: the bridge forgets the page, which is loaded again or,
    // past the bound, replaced by a message (page_window.cpp).
    void page_process_ended(PageWindow& w, ProcessEnd end);
    // Adds the sink that takes log records to the main page's console (bridge.cpp).
    void relay_log();
    // Answers a held reply; other threads reach it through post_answer.
    void answer_pending(std::uint64_t id, const commands::Answer& answer);

private:
    friend class ShellHandle;
    void activate();
    void follow_color_scheme();
    void startup_windows();
    void setup_app();
    void shutdown();
    // Kills every page's web process (see page_window.cpp for why it is not left to exit).
    void end_web_processes();
    void serve(WebKitURISchemeRequest* request);
    void run_builtin(PageWindow& w, const BuiltinOperation& operation, const nlohmann::json& args, std::uint64_t reply);
    // A reply function safe to call from any thread: the answer travels to the main thread.
    std::function<void(commands::Answer)> post_answer(std::uint64_t reply);
    void install_drop_capture(PageWindow& w);
    void load_page(PageWindow& w);
    void show_page_failed(PageWindow& w);
    std::optional<std::string> saved_language() const;
    static std::string system_language();
    // The main page listens to log records, or stopped.
    void follow_log_reader(PageWindow& w);
    void deliver_log();

    AppContext context_;
    ShellOptions options_;
    ShellSteps steps_;
    BuiltinTable builtins_;
    GtkApplication* app_ = nullptr;
    GObjectRef<WebKitWebContext> web_context_;
    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
    GtkWidget* app_menu_ = nullptr;  // owned (ref-sunk); its accelerators are in app_accels_
    GtkAccelGroup* app_accels_ = nullptr;
    std::unique_ptr<runtime::Runtime> runtime_;
    std::unique_ptr<platform::ColorSchemeWatch> color_scheme_;
    commands::Dispatcher dispatcher_;
    std::shared_ptr<ShellHandle> handle_;
    std::shared_ptr<platform::Services> services_;
    std::shared_ptr<Korimel> state_;
    std::optional<std::filesystem::path> data_dir_, log_dir_, resource_dir_;
    bool started_ = false;
    int exit_code_ = 0;
    std::optional<std::filesystem::path> restart_target_;
    std::shared_ptr<bridge::LogRelay> log_relay_;
    // Declared last: replies let go before anything else of the shell.
    PendingReplies pending_replies_;

    friend struct ShellCallbacks;
};

// The program's entry: start-up in its fixed order with `steps`, then the event loop. The exit
// code.
int run(int argc, char** argv, ShellSteps steps);

}  // namespace korimel::shell

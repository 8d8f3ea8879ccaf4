// The window shell on GTK 3 + WebKitGTK: the application, its page windows, the asset scheme,
// the page bridge and the application handle the domain sees. Everything here runs on the main
// thread unless a comment says otherwise.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/state.hpp"
#include "platform/services.hpp"
#include "shell/config.hpp"
#include "shell/window_state.hpp"

namespace korimel::runtime { class Runtime; }

namespace korimel::shell {

class Shell;

struct ShellOptions {
    bool automation = false;  // started by WebKitWebDriver
    bool test_hooks = false;  // the end-to-end tests' own operations
    bool report_first_load = false;  // benchmarks: print when the main page first loaded
    gint64 started_us = 0;           // monotonic time at entry
};

// What a page window is made from. The main window comes from the configuration; the
// quick-entry panel passes its own.
struct PageWindowOptions {
    std::string label;
    std::string page;  // "index.html", "quick-pane.html"
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool fixed_size = false;   // min = max = the size
    bool centre = true;
    bool decorations = true;
    bool transparent = false;
    bool resizable = true;
    bool visible = true;
    bool utility = false;      // panel: utility hint, keep-above, skip taskbar and pager
    bool accepts_drops = false;
};

// The page's life as the native side knows it: which page load (random id) is current and
// whether it announced that it is ready. Shared with channels, which live on other threads.
struct PageLife {
    std::mutex mutex;
    std::string page_id;  // "" while a page is loading
};

struct PageWindow {
    PageWindowOptions options;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::string token;
    std::shared_ptr<PageLife> life = std::make_shared<PageLife>();
    bool ready = false;
    std::deque<std::pair<std::string, std::string>> queued_events;  // until ready
    bool drag_inside = false;
    bool dropping = false;
    guint leave_source = 0;
};

// The application handle: thread-safe, outlives nothing it points to (weak).
class ShellHandle final : public AppHandle, public std::enable_shared_from_this<ShellHandle> {
public:
    explicit ShellHandle(std::weak_ptr<Shell> shell) : shell_(std::move(shell)) {}

    void emit(std::string_view event, const nlohmann::json& payload) override;
    void post_to_main(std::function<void()> fn) override;
    std::expected<std::shared_ptr<Channel>, std::string> channel(std::string_view window,
                                                                 const nlohmann::json& argument) override;
    void request_exit(int code) override;
    std::optional<std::filesystem::path> data_dir() const override;
    std::optional<std::filesystem::path> log_dir() const override;
    std::optional<std::filesystem::path> resource_dir() const override;

private:
    std::weak_ptr<Shell> shell_;
};

class Shell : public std::enable_shared_from_this<Shell> {
public:
    Shell(AppContext context, ShellOptions options);
    ~Shell();

    // Runs the application until the event loop ends; the process exit code.
    int run();

    // Creates a page window (hidden when options.visible is false). The label must be new.
    PageWindow* create_page_window(const PageWindowOptions& options);
    PageWindow* window(std::string_view label);

    // Sends an event to every page; pages that are not ready yet get it once they are.
    void emit_all(const std::string& event, const std::string& payload_json);

    // Window state: save every kept window, restore one from the file.
    std::expected<void, std::string> save_window_states();
    void restore_window_state(PageWindow& w);

    // Shows "main" again (a second launch).
    void reopen_main();
    void request_exit(int code);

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

    // Bridge entry points (bridge.cpp).
    void on_script_message(PageWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
    void deliver_event(PageWindow& w, const std::string& event, const std::string& payload_json);
    void page_load_started(PageWindow& w);

private:
    friend class ShellHandle;
    void activate();
    void startup_windows();
    void setup_app();
    void shutdown();
    void serve(WebKitURISchemeRequest* request);
    void run_builtin(PageWindow& w, const std::string& op, const nlohmann::json& args,
                     std::function<void(commands::Answer)> reply);
    void install_drop_capture(PageWindow& w);

    AppContext context_;
    ShellOptions options_;
    GtkApplication* app_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<PageWindow>, std::less<>> windows_;
    std::unique_ptr<runtime::Runtime> runtime_;
    commands::Dispatcher dispatcher_;
    std::shared_ptr<ShellHandle> handle_;
    std::shared_ptr<platform::Services> services_;
    std::shared_ptr<Korimel> state_;
    std::optional<std::filesystem::path> data_dir_, log_dir_, resource_dir_;
    bool started_ = false;
    int exit_code_ = 0;

    friend struct ShellCallbacks;
};

// The program's entry: start-up in its fixed order, then the event loop. The exit code.
int run(int argc, char** argv);

}  // namespace korimel::shell

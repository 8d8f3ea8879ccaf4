// Start-up, the application's life, window state and exit.
#include "shell/gtk/shell.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>

#include "korimel/api/http_client.hpp"
#include "korimel/api/url.hpp"
#include "korimel/atomic_file.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/drop.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/setup.hpp"
#include "korimel/updates/state.hpp"
#include "platform/clipboard.hpp"
#include "platform/folder_picker.hpp"
#include "platform/main_thread.hpp"
#include "platform/notifications.hpp"
#include "platform/opener.hpp"
#include "platform/secret_service.hpp"
#include "runtime/fatal.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/software_gl.h"

namespace korimel::shell {

namespace {

constexpr int kConfigurationFailedExit = 101;
// How long exit waits for a token renewal in flight.
constexpr std::chrono::seconds kRenewalAtExit{5};

const std::shared_ptr<spdlog::logger>& app_log() {
    static const auto logger = log::target("korimel_lib");
    return logger;
}

std::filesystem::path running_executable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::optional<std::filesystem::path> executable_dir() {
    auto exe = running_executable();
    if (exe.empty()) return std::nullopt;
    return exe.parent_path();
}

// KORIMEL_TEST_CA_FILE, in test mode only: an end-to-end test's own certificate for an https
// stand-in service. A normal run never reads it, so nothing in the environment can change whom
// the program trusts; and no certificate decides what a release may run: the signature does.
std::string test_ca_file_from(bool test_hooks) {
    const char* file = test_hooks ? std::getenv("KORIMEL_TEST_CA_FILE") : nullptr;
    return file ? file : "";
}

// NOTE: the restarted program must own the single-instance name itself. Released here and
// answered before the exec, so the new copy never finds this one still holding it and hands
// itself over to a process that is gone.
void release_instance_name(const std::string& name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
}

// Runs the installed update in this process's place, with the arguments this run had. Returns
// only when it cannot, having logged why.
void restart(const std::filesystem::path& executable, int argc, char** argv) {
    std::vector<char*> args;
    std::string program = executable.string();
    args.push_back(program.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    // The exec ends this process's buffers without a flush: the last lines would be lost.
    log::flush_all();
    ::execv(program.c_str(), args.data());
    app_log()->error("Restarting into {} failed: {}", program, std::strerror(errno));
}

}  // namespace

Shell::Shell(AppContext context, ShellOptions options, ShellSteps steps)
    : context_(std::move(context)),
      options_(options),
      steps_(std::move(steps)),
      builtins_(options.test_hooks),
      dispatcher_(commands::command_table()) {
    // The grants follow the table the shell runs with: the tests' own operations only with it.
    context_.grants = GrantTable(builtins_);
    data_dir_ = std::filesystem::path(g_get_user_data_dir()) / context_.config.identifier;
    log_dir_ = std::filesystem::path(g_get_user_state_dir()) / context_.config.identifier / "logs";
    if (auto exe = executable_dir()) resource_dir_ = (*exe / ".." / "share" / "korimel").lexically_normal();
}

Shell::~Shell() {
    // The sink stays among the loggers' sinks: from now on it keeps nothing.
    if (log_relay_) log_relay_->set_reading(false);
    if (runtime_) runtime_->shutdown();
    if (app_) g_object_unref(app_);
}

void Shell::activate() {
    if (started_) {
        reopen_main();
        return;
    }
    started_ = true;
    use_installed_icons();
    follow_color_scheme();
    startup_windows();
    setup_app();
}

// The window icon comes from the icons installed beside the program (<exe>/../share/icons, in
// the hicolor sizes that the desktop entry also names); the user's theme is searched too.
void Shell::use_installed_icons() {
    if (auto exe = executable_dir()) {
        auto icons = (*exe / ".." / "share" / "icons").lexically_normal();
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
    }
    gtk_window_set_default_icon_name(context_.config.identifier.c_str());
}

// The pages' "system" theme reads the web view's colour scheme, which follows GTK's dark-theme
// setting; the desktop's own preference (the settings portal) is passed on to that setting, and
// with no preference GTK's initial value comes back.
void Shell::follow_color_scheme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean initial = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &initial, nullptr);
    color_scheme_ = platform::watch_color_scheme([settings, initial](platform::ColorScheme scheme) {
        gboolean dark =
            scheme == platform::ColorScheme::no_preference ? initial : scheme == platform::ColorScheme::dark;
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    });
}

void Shell::startup_windows() {
    for (const auto& spec : context_.config.windows) {
        if (!spec.create_at_start) continue;
        create_page_window(PageWindowOptions{spec});
    }
}

void Shell::setup_app() {
    app_log()->info("Application starting up");
    app_log()->debug("App handle initialized for package: {}", context_.package.name);
    auto fail = [&](const std::string& text) {
        app_log()->error("Failed to setup app: {}", text);
        std::fprintf(stderr, "Failed to setup app: %s\n", text.c_str());
        exit_code_ = 1;
        g_application_quit(G_APPLICATION(app_));
    };
    for (const auto& step : steps_.startup)
        if (auto done = step.run(*this); !done) return fail(done.error());

    auto state = build_state(
        SetupInputs{.app = handle_,
                    .services = services_,
                    .runtime = runtime_.get(),
                    .package_version = context_.package.version,
                    .bundle_id = context_.config.identifier,
                    .updater = updates::updates_enabled_flag().load(std::memory_order_acquire)
                                   ? nlohmann::json(context_.config.plugins.value("updater", nlohmann::ordered_json()))
                                   : nlohmann::json(),
                    .executable = running_executable(),
                    .test_ca_file = test_ca_file_from(options_.test_hooks)});
    if (!state) return fail(state.error().message);
    // The window state's temporary, left by a kill while it was written (the domain's own files
    // are swept by build_state).
    const auto window_state_temp = window_state_temporary((*state)->data_dir / kWindowStateFile);
    files::remove_stray_temporaries(
        (*state)->data_dir, [&](std::string_view name) { return name == window_state_temp.filename().native(); });
    if (!(*state)->pending_drop) (*state)->pending_drop = std::make_shared<DropState>();
    state_ = std::move(*state);
}

void Shell::shutdown() {
    // NOTE: from here on no log record goes to the page: its view goes away during exit.
    if (log_relay_) log_relay_->set_reading(false);
    log_relay_.reset();
    app_log()->info("Application exiting — performing cleanup");
    for (const auto& step : steps_.exit)
        if (auto done = step.run(*this); !done) app_log()->warn("Failed to {}: {}", step.name, done.error());
    if (state_ && state_->executor && runtime_) {
        // Blocks the main thread; the stop itself is bounded (about 7 s).
        std::promise<void> stopped;
        asio::co_spawn(runtime_->executor(), stop_executor(state_->executor),
                       [&stopped](std::exception_ptr) { stopped.set_value(); });
        stopped.get_future().wait();
    }
    // NOTE: a token renewal in flight is let finish: cut after the service rotated the refresh
    // token, it would leave the keychain holding one that the next start is refused with.
    if (state_ && state_->session && !state_->session->wait_for_renewals(kRenewalAtExit))
        app_log()->warn("Exiting with a token renewal still in flight");
    // A window hidden earlier saved its state when it was hidden.
    if (PageWindow* main = window("main"); main && gtk_widget_get_visible(GTK_WIDGET(main->window))) {
        if (auto saved = save_window_states(); !saved)
            app_log()->warn("Failed to save window state: {}", saved.error());
    }
    release_app_menu();
    end_web_processes();
    app_log()->info("Cleanup complete");
    app_log()->flush();
}

void Shell::reopen_main() {
    PageWindow* main = window("main");
    if (!main) return;
    GtkWindow* gw = main->window;
    if (!gtk_widget_get_visible(GTK_WIDGET(gw))) {
        gtk_widget_show(GTK_WIDGET(gw));
        restore_window_state(*main);
        gtk_window_present(gw);
        app_log()->info("Main window reopened from dock");
        return;
    }
    gtk_window_deiconify(gw);
    gtk_window_present(gw);
}

void Shell::request_exit(int code) {
    exit_code_ = code;
    g_application_quit(G_APPLICATION(app_));
}

void Shell::request_restart(std::filesystem::path executable) {
    restart_target_ = std::move(executable);
    request_exit(0);
}

std::expected<void, std::string> Shell::save_window_states() {
    if (!data_dir_) return std::unexpected("no application data folder");
    auto file = *data_dir_ / kWindowStateFile;
    WindowStates states = read_window_states(file).value_or(WindowStates{});
    for (const auto& [label, w] : windows_) {
        if (!keeps_window_state(label)) continue;
        GtkWindow* gw = w->window;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
        GdkWindowState flags = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
        WindowState s;
        bool maximized = gtk_window_is_maximized(gw);
        bool fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
        // A maximised or full-screen window keeps the size it returns to.
        if (auto old = states.find(label); (maximized || fullscreen) && old != states.end()) {
            s = old->second;
        } else {
            gtk_window_get_size(gw, &s.width, &s.height);
            gtk_window_get_position(gw, &s.x, &s.y);
        }
        s.maximized = maximized;
        s.fullscreen = fullscreen;
        s.visible = gtk_widget_get_visible(GTK_WIDGET(gw));
        s.decorated = gtk_window_get_decorated(gw);
        states[label] = s;
    }
    return write_window_states(file, states);
}

void Shell::restore_window_state(PageWindow& w) {
    if (!data_dir_ || !keeps_window_state(w.options.label)) return;
    auto states = read_window_states(*data_dir_ / kWindowStateFile);
    if (!states) {
        app_log()->warn("Failed to restore window state: {}", states.error());
        return;
    }
    auto it = states->find(w.options.label);
    if (it == states->end()) return;
    const WindowState& s = it->second;
    GtkWindow* gw = w.window;
    gtk_window_set_position(gw, GTK_WIN_POS_NONE);
    int width = std::max(s.width, w.options.min_width), height = std::max(s.height, w.options.min_height);
    if (gtk_widget_get_realized(GTK_WIDGET(gw)))
        gtk_window_resize(gw, width, height);
    else
        gtk_window_set_default_size(gw, width, height);
    gtk_window_move(gw, s.x, s.y);
    gtk_window_set_decorated(gw, s.decorated);
    if (s.maximized) gtk_window_maximize(gw);
    if (s.fullscreen) gtk_window_fullscreen(gw);
    w.options.visible = w.options.visible && s.visible;
}

int Shell::run() {
    // NOTE: before any thread of ours logs: adding a sink changes every logger's sink list.
    relay_log();
    runtime_ = std::make_unique<runtime::Runtime>();
    handle_ = std::make_shared<ShellHandle>(weak_from_this());
    services_ = std::make_shared<platform::Services>();
    services_->opener = platform::make_desktop_opener();
    services_->notifications =
        platform::make_desktop_notifications(context_.config.product_name, context_.config.identifier);
    services_->folder_picker = platform::make_gtk_folder_picker(
        [handle = handle_](std::function<void()> fn) { handle->post_to_main(std::move(fn)); });
    services_->credentials = platform::make_secret_service_store();
    services_->clipboard = platform::make_gtk_clipboard(platform::MainThread::program());

    app_ = gtk_application_new(context_.config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    // NOTE: a copy started for automation must never be swallowed by a running copy; it runs
    // on its own then. When it is the first, it stays the one a second launch reaches.
    if (options_.automation && g_application_register(G_APPLICATION(app_), nullptr, nullptr) &&
        g_application_get_is_remote(G_APPLICATION(app_))) {
        g_object_unref(app_);
        app_ = gtk_application_new(context_.config.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    }
    g_signal_connect(app_, "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Shell*>(self)->activate(); }), this);
    g_signal_connect(app_, "shutdown",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Shell*>(self)->shutdown(); }), this);
    // SIGTERM and SIGINT take the same clean exit as a quit.
    for (int sig : {SIGTERM, SIGINT})
        g_unix_signal_add(
            sig,
            +[](gpointer self) -> gboolean {
                static_cast<Shell*>(self)->request_exit(0);
                return G_SOURCE_CONTINUE;
            },
            this);

    // NOTE: our own flags are not GApplication's: a second launch only needs to reach the
    // running instance, which then shows its main window.
    char* argv[] = {const_cast<char*>("korimel-desktop"), nullptr};
    int status = g_application_run(G_APPLICATION(app_), 1, argv);
    // Work the runtime still posts has no loop to run on: it is dropped, never run on a worker.
    platform::MainThread::program().end();
    if (runtime_) runtime_->shutdown();
    // The tables' handles hold strands of the runtime's context: gone before it is.
    if (state_) {
        // A request still in flight keeps the client alive through its awaiting coroutine, and its
        // thread would post the answer to the context after the context is gone: the thread ends
        // now, while the stopped context still takes (and drops) what it posts.
        if (state_->http) state_->http->shutdown();
        state_->streams.clear();
        state_->attachment_jobs.clear();
    }
    return exit_code_ != 0 ? exit_code_ : status;
}

int run(int argc, char** argv, ShellSteps steps) {
    log::install_fatal_error_hook();
    // Before any thread: it sets the environment the web processes inherit.
    const bool processor_painting = korimel_paint_on_processor_under_software_gl() != 0;
    log::init_console();

    ShellOptions options;
    options.started_us = g_get_monotonic_time();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--automation") options.automation = true;
        if (arg == "--test-hooks") options.test_hooks = true;
        if (arg == "--report-first-load") options.report_first_load = true;
        if (arg == "--report-first-screen") options.report_first_screen = true;
        if (arg == "--exit-when-focused" && i + 1 < argc) options.exit_when_focused = argv[++i];
        if (arg == "--draw-times" && i + 1 < argc) options.draw_times = argv[++i];
    }

    // The configuration is produced on a thread of its own with a large stack.
    std::optional<AppContext> context = produce_app_context();
    if (!context) {
        std::fprintf(stderr, "error while producing the application configuration\n");
        return kConfigurationFailedExit;
    }

    // Self-updating needs a valid https API base, a key and an https endpoint; the updater is
    // configured before anything reads the flag.
    auto api = api_base_url();
    if (auto settings =
            updater_settings(api ? std::optional<std::string>(api->text) : std::nullopt, updater_public_key())) {
        context->config.plugins["updater"] = *settings;
        updates::enable_updates();
    }

    auto state_dir = std::filesystem::path(g_get_user_state_dir()) / context->config.identifier / "logs";
    log::init_file(state_dir, context->config.product_name + ".log");
    if (processor_painting) app_log()->info("OpenGL is drawn by the processor here: pages are painted without it");

    auto shell = std::make_shared<Shell>(std::move(*context), options, std::move(steps));
    const int code = shell->run();
    if (auto target = shell->restart_target()) {
        release_instance_name(shell->context().config.identifier);
        shell.reset();
        restart(*target, argc, argv);
    }
    return code;
}

}  // namespace korimel::shell

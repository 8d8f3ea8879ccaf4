// Page windows: the GTK window, its web view with a content manager of its own, the asset
// scheme and the navigation rules.
#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korimel/preferences/preferences.hpp"
#include "runtime/log.hpp"
#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/page_script.hpp"

namespace korimel::shell {

namespace {

std::string random_token() {
    guint8 bytes[24];
    for (auto& b : bytes) b = static_cast<guint8>(g_random_int_range(0, 256));
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (auto b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

gboolean draw_transparent(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
}

// The theme's window background, which the window itself does not paint when it is transparent.
gboolean paint_window_background(GtkWidget* widget, cairo_t* cr, gpointer) {
    gtk_render_background(gtk_widget_get_style_context(gtk_widget_get_toplevel(widget)), cr, 0, 0,
                          gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    return FALSE;
}

bool is_own_page(const char* uri) {
    return uri && (std::string_view(uri).starts_with(kPageOrigin) &&
                   (std::string_view(uri).size() == kPageOrigin.size() || uri[kPageOrigin.size()] == '/' ||
                    uri[kPageOrigin.size()] == '?' || uri[kPageOrigin.size()] == '#'));
}

}  // namespace

struct ShellCallbacks {
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* w = static_cast<PageWindow*>(data);
        auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(w->view), "korimel-shell"));
        try {
            shell->on_script_message(*w, value, reply);
        } catch (const std::exception& e) {
            log::target("korimel_lib")->error("a page message failed: {}", e.what());
            webkit_script_message_reply_return_error_message(reply, std::string(bridge::kHandlingFailed).c_str());
        }
        return TRUE;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        guarded("a page load change", [&] { load_changed(view, event, data); });
    }

    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<PageWindow*>(data);
        auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(view), "korimel-shell"));
        if (event == WEBKIT_LOAD_STARTED) shell->page_load_started(*w);
        if (event == WEBKIT_LOAD_FINISHED && w->options.label == "main" && shell->options().report_first_load) {
            static bool reported = false;
            if (!reported) {
                reported = true;
                double ms = static_cast<double>(g_get_monotonic_time() - shell->options().started_us) / 1000.0;
                std::fprintf(stderr, "korimel: first load finished %.1f ms after start\n", ms);
            }
        }
        if (event == WEBKIT_LOAD_FINISHED && w->options.label == "main" &&
            !shell->options().exit_when_focused.empty()) {
            static bool watching = false;
            if (!watching) {
                watching = true;
                watch_focus(w);
            }
        }
        if (event == WEBKIT_LOAD_FINISHED && w->options.label == "main" && shell->options().report_first_screen) {
            static bool watching = false;
            if (!watching) {
                watching = true;
                when_shown(w, kFirstScreenScript, report_first_screen);
            }
        }
    }

    // Benchmarks: asks the page whether the awaited element has the focus, one question at a
    // time: the next is asked 5 ms after the last was answered, so a page busy starting up is not
    // handed a queue of questions that the start it is timed by would have to answer too.
    static void watch_focus(PageWindow* w) {
        g_timeout_add_once(
            5,
            +[](gpointer data) {
                auto* w = static_cast<PageWindow*>(data);
                auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(w->view), "korimel-shell"));
                GVariantDict arguments;
                g_variant_dict_init(&arguments, nullptr);
                g_variant_dict_insert(&arguments, "selector", "s", shell->options().exit_when_focused.c_str());
                webkit_web_view_call_async_javascript_function(
                    w->view, "return !!document.activeElement && document.activeElement.matches(selector);", -1,
                    g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
                    +[](GObject* view, GAsyncResult* result, gpointer data) {
                        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                                result, nullptr);
                        bool focused = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                        if (value) g_object_unref(value);
                        if (!focused) return watch_focus(static_cast<PageWindow*>(data));
                        auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(view), "korimel-shell"));
                        double ms = static_cast<double>(g_get_monotonic_time() - shell->options().started_us) / 1000.0;
                        std::fprintf(stderr, "korimel: interactive %.1f ms after start\n", ms);
                        when_shown(static_cast<PageWindow*>(data), "", exit_shown);
                    },
                    w);
            },
            w);
    }

    static void exit_shown(Shell* shell, double ms) {
        std::fprintf(stderr, "korimel: shown %.1f ms after start\n", ms);
        shell->request_exit(0);
    }

    // The page marks its first screen once it is in the document (`data-first-screen` on the
    // root element).
    static constexpr const char* kFirstScreenScript = R"(
        await new Promise((marked) => {
            const root = document.documentElement;
            if (root.hasAttribute("data-first-screen")) return marked();
            const watch = new MutationObserver(() => {
                if (!root.hasAttribute("data-first-screen")) return;
                watch.disconnect();
                marked();
            });
            watch.observe(root, { attributeFilter: ["data-first-screen"] });
        });)";

    // Printed once the frame that drew it went out and the display server took it in (the idle
    // runs after the frame's drawing, the sync waits for the server), so that a picture of the
    // display taken on this line shows the screen.
    static void report_first_screen(Shell*, double ms) {
        g_idle_add_once(
            +[](gpointer data) {
                std::unique_ptr<double> ms(static_cast<double*>(data));
                gdk_display_sync(gdk_display_get_default());
                std::fprintf(stderr, "korimel: first screen shown %.1f ms after start\n", *ms);
            },
            new double(ms));
    }

    // What the page has in its document (once `wait_script` settled) is not yet on the screen:
    // the mark is the first draw of the view after the frame that follows ended in the page (the
    // second animation frame began), on the wall clock both processes share; `shown` is called
    // with it. Draws are noted from the start, so one that came before the page's answer counts.
    // When none has come by the answer, the view is asked for one: a page at rest (no caret
    // blinking, nothing moving) draws nothing more by itself. The frame reached the view before
    // the answer did (the page sends both the same way, in that order), so that draw shows it.
    struct ShownWatch {
        double frame_ended_ms = -1;                    // wall clock; < 0: not yet known
        std::vector<std::pair<double, gint64>> draws;  // wall-clock ms, monotonic µs
        gulong handler = 0;
        void (*shown)(Shell*, double ms_after_start) = nullptr;
    };

    static void when_shown(PageWindow* w, std::string_view wait_script, void (*shown)(Shell*, double)) {
        auto* watch = new ShownWatch{.shown = shown};
        watch->handler = g_signal_connect_after(
            w->view, "draw", G_CALLBACK(+[](GtkWidget* view, cairo_t*, gpointer data) -> gboolean {
                static_cast<ShownWatch*>(data)->draws.emplace_back(static_cast<double>(g_get_real_time()) / 1000.0,
                                                                   g_get_monotonic_time());
                shown_check(WEBKIT_WEB_VIEW(view), static_cast<ShownWatch*>(data));
                return FALSE;
            }),
            watch);
        const std::string script =
            std::string(wait_script) +
            "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return Date.now();";
        webkit_web_view_call_async_javascript_function(
            w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                auto* watch = static_cast<ShownWatch*>(data);
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                // A page that cannot answer leaves the next draw as the mark.
                watch->frame_ended_ms = value && jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
                if (value) g_object_unref(value);
                if (!shown_check(WEBKIT_WEB_VIEW(view), watch)) gtk_widget_queue_draw(GTK_WIDGET(view));
            },
            watch);
    }

    // Whether the mark was found (and `shown` called).
    static bool shown_check(WebKitWebView* view, ShownWatch* watch) {
        if (watch->frame_ended_ms < 0) return false;
        for (auto [wall, mono] : watch->draws) {
            if (wall < watch->frame_ended_ms) continue;
            auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(view), "korimel-shell"));
            g_signal_handler_disconnect(view, watch->handler);
            // The handler's data stays (one watch of each kind in a process's life): the signal
            // may be under way.
            watch->shown(shell, static_cast<double>(mono - shell->options().started_us) / 1000.0);
            return true;
        }
        watch->draws.clear();
        return false;
    }

    // Benchmarks: the wall-clock time of every draw of the main view, a line each.
    static gboolean on_draw_timed(GtkWidget*, cairo_t*, gpointer file) {
        std::fprintf(static_cast<FILE*>(file), "%.1f\n", static_cast<double>(g_get_real_time()) / 1000.0);
        std::fflush(static_cast<FILE*>(file));
        return FALSE;
    }

    static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
        auto* w = static_cast<PageWindow*>(data);
        auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(view), "korimel-shell"));
        guarded("bringing back a page whose process ended",
                [&] { shell->page_process_ended(*w, process_end(reason)); });
        return FALSE;
    }

    static ProcessEnd process_end(WebKitWebProcessTerminationReason reason) {
        switch (reason) {
            case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return ProcessEnd::memory_limit;
            case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return ProcessEnd::ended_by_shell;
            case WEBKIT_WEB_PROCESS_CRASHED: break;
        }
        return ProcessEnd::crashed;
    }

    // Only the program's own pages may be shown; links to anything else and dropped files
    // never replace a page.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        // Only reads and a verdict below: nothing here throws.
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<PageWindow*>(data);
        auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(w->view), "korimel-shell"));
        if (w->options.label != "main") return TRUE;  // the panel is hidden by its own commands
        static const auto logger = log::target("korimel_lib");
        guarded("saving the window state", [&] {
            if (auto saved = shell->save_window_states(); !saved)
                logger->warn("Failed to save window state: {}", saved.error());
        });
        gtk_widget_hide(GTK_WIDGET(w->window));
        logger->info("Main window hidden");
        return TRUE;
    }

    // WebDriver ends its session by closing every view: the program then exits at once.
    static void on_view_close(WebKitWebView* view, gpointer) {
        auto* shell = static_cast<Shell*>(g_object_get_data(G_OBJECT(view), "korimel-shell"));
        if (shell->options().automation) shell->request_exit(0);
    }

    static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
        try {
            static_cast<Shell*>(data)->serve(request);
        } catch (const std::exception& e) {
            log::target("korimel_lib")->error("serving a page asset failed: {}", e.what());
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        }
    }

    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
        auto* shell = static_cast<Shell*>(data);
        PageWindow* main = shell->window("main");
        if (!main) return nullptr;
        gtk_widget_show(GTK_WIDGET(main->window));
        return main->view;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(kProductName).c_str());
        webkit_application_info_set_version(info, 0, 1, 77);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
    }
};

void Shell::serve(WebKitURISchemeRequest* request) {
    ServedAsset served =
        serve_asset(*context_.assets, webkit_uri_scheme_request_get_uri(request), context_.config.policy);
    gsize size = served.body.size();
    auto* bytes = g_bytes_new(served.body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, served.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // NOTE: the type is repeated in the header map, or nosniff style sheets are refused.
    soup_message_headers_append(headers, "Content-Type", served.content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kPageOrigin).c_str());
    if (served.policy) soup_message_headers_append(headers, "Content-Security-Policy", served.policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// NOTE: a web process left to end on its own (it exits when the program's connection closes) runs
// its libraries' exit handlers while its painting threads may still be drawing; with software GL
// they compile shaders through LLVM, whose state the exit handlers tear down, and the web process
// dies of SIGSEGV. That is likely whenever the program quits soon after a page was first drawn.
// Killed, it runs no exit handler: it holds nothing the program still needs, as the pages keep
// their stored data in the network process and nothing here waits for an unload.
void Shell::page_process_ended(PageWindow& w, ProcessEnd end) {
    static const auto logger = log::target("korimel_lib");
    // Whatever comes next, the page is gone: its handshake, its channels and the events held for
    // it go with it, and the page loaded again starts from nothing, as at start.
    page_load_started(w);
    switch (w.restarts.process_ended(end, PageRestarts::Clock::now())) {
        case AfterProcessEnd::nothing:
            logger->info("The web process of the {} window {}", w.options.label, describe(end));
            return;
        case AfterProcessEnd::reload:
            logger->warn("The web process of the {} window {}; loading its page again", w.options.label, describe(end));
            // NOTE: after the engine finished telling every view of the process about its end; a
            // load from inside its signal would start the new process while the old one is still
            // being taken apart.
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                +[](gpointer data) -> gboolean {
                    auto* call = static_cast<std::pair<std::weak_ptr<Shell>, std::string>*>(data);
                    if (auto shell = call->first.lock())
                        if (PageWindow* window = shell->window(call->second)) shell->load_page(*window);
                    return G_SOURCE_REMOVE;
                },
                new std::pair<std::weak_ptr<Shell>, std::string>(weak_from_this(), w.options.label),
                +[](gpointer data) { delete static_cast<std::pair<std::weak_ptr<Shell>, std::string>*>(data); });
            return;
        case AfterProcessEnd::give_up:
            logger->error(
                "The web process of the {} window {} again, {} times within {} s; its page is not loaded "
                "again",
                w.options.label, describe(end), w.restarts.bound_met().count + 1,
                w.restarts.bound_met().window.count());
            show_page_failed(w);
            return;
    }
}

void Shell::load_page(PageWindow& w) {
    webkit_web_view_load_uri(w.view, (std::string(kPageOrigin) + "/" + w.options.page).c_str());
}

// The view leaves the window (still referenced, so that everything that holds it stays valid)
// and plain GTK text takes its place: it needs no web process.
void Shell::show_page_failed(PageWindow& w) {
    if (w.detached_view) return;
    w.detached_view = add_ref(w.view);
    gtk_container_remove(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    // The whole window painted (a transparent window shows the desktop through what is not),
    // the two lines in its middle.
    GtkWidget* background = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_signal_connect(background, "draw", G_CALLBACK(paint_window_background), nullptr);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_valign(lines, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(background), lines, TRUE, FALSE, 0);
    const PageFailedTexts texts = page_failed_texts(saved_language(), system_language());
    gtk_widget_set_direction(background, texts.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    for (auto [text, bold] : {std::pair{texts.title, true}, std::pair{texts.text, false}}) {
        GtkWidget* label = gtk_label_new(std::string(text).c_str());
        if (bold) {
            PangoAttrList* attributes = pango_attr_list_new();
            pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
            gtk_label_set_attributes(GTK_LABEL(label), attributes);
            pango_attr_list_unref(attributes);
        }
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
        gtk_widget_set_margin_start(label, 24);
        gtk_widget_set_margin_end(label, 24);
        gtk_box_pack_start(GTK_BOX(lines), label, FALSE, FALSE, 0);
    }
    // The focus on Quit: Return or Space ends the program with the keyboard alone.
    GtkWidget* quit = gtk_button_new_with_label(std::string(texts.quit).c_str());
    gtk_widget_set_halign(quit, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(quit, 8);
    gtk_widget_set_name(quit, "page-failed-quit");
    g_signal_connect(quit, "clicked", G_CALLBACK(+[](GtkButton*, gpointer shell) {
                         guarded("quitting from a window that stopped working",
                                 [&] { static_cast<Shell*>(shell)->request_exit(0); });
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(lines), quit, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w.window), background);
    gtk_widget_show_all(background);
    gtk_widget_grab_focus(quit);
}

// The language the artist chose in the settings, when the preferences can be read.
std::optional<std::string> Shell::saved_language() const {
    auto path = preferences_file_path(*handle_);
    if (!path) return std::nullopt;
    auto preferences = load_preferences_file(*path);
    return preferences ? preferences->language : std::nullopt;
}

std::string Shell::system_language() {
    const char* const* names = g_get_language_names();
    return names && names[0] ? names[0] : "";
}

void Shell::end_web_processes() {
    for (const auto& [label, w] : windows_) webkit_web_view_terminate_web_process(w->view);
}

PageWindow* Shell::window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

PageWindow* Shell::create_page_window(const PageWindowOptions& options) {
    if (window(options.label)) return nullptr;
    if (!web_context_) {
        GObjectRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
            "base-data-directory", data_dir_ ? (*data_dir_ / "webview").c_str() : nullptr, "base-cache-directory",
            data_dir_ ? (*data_dir_ / "webview-cache").c_str() : nullptr, nullptr));
        web_context_ = GObjectRef<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
        if (options_.automation) {
            webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
            g_signal_connect(web_context_.get(), "automation-started",
                             G_CALLBACK(ShellCallbacks::on_automation_started), this);
        }
        webkit_web_context_register_uri_scheme(web_context_.get(), "app", ShellCallbacks::on_scheme, this, nullptr);
        auto* security = webkit_web_context_get_security_manager(web_context_.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, "app");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    }

    auto w = std::make_unique<PageWindow>(random_token());
    w->options = options;

    // One content manager per window: a message is known to come from this window's view.
    w->content = GObjectRef<WebKitUserContentManager>(webkit_user_content_manager_new());
    auto* script = webkit_user_script_new(page_script(options.label, w->bridge.token()).c_str(),
                                          WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content.get(), script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        w->content.get(), std::string(kMessageHandler).c_str(), nullptr);
    g_signal_connect(w->content.get(), ("script-message-with-reply-received::" + std::string(kMessageHandler)).c_str(),
                     G_CALLBACK(ShellCallbacks::on_message), w.get());

    // Every view shares the first one's web process.
    PageWindow* first = windows_.empty() ? nullptr : windows_.begin()->second.get();
    gboolean automated = options_.automation ? TRUE : FALSE;
    w->view = WEBKIT_WEB_VIEW(
        first ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first->view, "user-content-manager",
                             w->content.get(), "is-controlled-by-automation", automated, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                             w->content.get(), "is-controlled-by-automation", automated, nullptr));
    g_object_set_data(G_OBJECT(w->view), "korimel-shell", this);
    auto* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, options_.automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A scrolling box of its own layer (the timeline) is painted again by every frame the page
    // composites, each blink of a focused field's caret included: on software GL that made a
    // caret at rest cost the web process several times what it costs a bare view. Scrolled on
    // the page's thread, the box is part of the page's layer and a blink paints the caret alone.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_str_equal(webkit_feature_get_identifier(feature), "AsyncOverflowScrolling"))
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);

    w->window = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_window_set_title(w->window, options.title.c_str());
    gtk_window_set_decorated(w->window, options.decorations);
    gtk_window_set_default_size(w->window, options.width, options.height);
    GdkGeometry hints{};
    hints.min_width = options.fixed_size ? options.width : options.min_width;
    hints.min_height = options.fixed_size ? options.height : options.min_height;
    int mask = GDK_HINT_MIN_SIZE;
    if (options.fixed_size) {
        hints.max_width = options.width;
        hints.max_height = options.height;
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    gtk_window_set_resizable(w->window, options.resizable);
    if (options.centre) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    if (options.utility) {
        gtk_window_set_type_hint(w->window, GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_keep_above(w->window, TRUE);
        gtk_window_set_skip_taskbar_hint(w->window, TRUE);
        gtk_window_set_skip_pager_hint(w->window, TRUE);
    }
    if (options.transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w->window))))
            gtk_widget_set_visual(GTK_WIDGET(w->window), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(w->window), TRUE);
        g_signal_connect(w->window, "draw", G_CALLBACK(draw_transparent), nullptr);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(w->view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    gtk_widget_show(GTK_WIDGET(w->view));

    g_signal_connect(w->view, "load-changed", G_CALLBACK(ShellCallbacks::on_load_changed), w.get());
    if (options.label == "main" && !this->options().draw_times.empty()) {
        if (FILE* file = std::fopen(this->options().draw_times.c_str(), "a"))
            g_signal_connect_after(w->view, "draw", G_CALLBACK(ShellCallbacks::on_draw_timed), file);
        else
            log::target("korimel_lib")->error("cannot write the draw times to {}", this->options().draw_times);
    }
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(ShellCallbacks::on_web_process_terminated), w.get());
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(ShellCallbacks::on_decide_policy), w.get());
    g_signal_connect(w->view, "close", G_CALLBACK(ShellCallbacks::on_view_close), nullptr);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(ShellCallbacks::on_delete), w.get());
    install_drop_capture(*w);

    PageWindow* out = w.get();
    windows_.emplace(options.label, std::move(w));
    if (keeps_window_state(options.label)) restore_window_state(*out);
    load_page(*out);
    if (options.visible) gtk_widget_show(GTK_WIDGET(out->window));
    return out;
}

}  // namespace korimel::shell

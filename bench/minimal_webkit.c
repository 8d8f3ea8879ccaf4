/* The bare reference: one window, one web view, one page from a custom scheme, and a
 * reply-capable script message handler. Prints the first load time and, after it, the mean
 * round trip of a page -> native -> page message over 500 sequential calls. With
 * BENCH_ARG_BYTES set, the mean round trip of a message of that many bytes of Base64 text over
 * 5 calls instead, the handler reading the text as any receiver would.
 * BENCH_PAGES=<folder> serves that folder's files instead of the one page (the program's own
 * built pages, for a baseline that loads what the program loads); BENCH_EXIT_AT_LOAD=1 exits
 * at the first draw of the view that shows the first load (the first draw after the page's
 * second animation frame after it began, on the wall clock), as the program's
 * --exit-when-focused does after the focus, so a launch timed from outside covers the same work
 * up to the same kind of moment; BENCH_DRAW_TIMES=<file> appends the wall-clock time (ms) of
 * every draw of the view to that file, a line each, as the program's --draw-times does;
 * BENCH_ECHO=1 prints every message the page sends on a line of its own (a page that measures
 * itself reports that way). With BENCH_PAGES, a second, hidden window loads the folder's
 * quick-pane.html in a view that shares the first one's web process, as the program keeps its
 * hidden quick-entry panel. Where OpenGL is drawn by the processor, the engine paints without it,
 * as in the program. */
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/software_gl.h"

static gint64 started;
static const char page[] = "<!doctype html><html><head><title>bare</title></head><body><h1>bare</h1></body></html>";

static const char* type_of(const char* path) {
    if (g_str_has_suffix(path, ".html")) return "text/html";
    if (g_str_has_suffix(path, ".js")) return "text/javascript";
    if (g_str_has_suffix(path, ".css")) return "text/css";
    if (g_str_has_suffix(path, ".svg")) return "image/svg+xml";
    if (g_str_has_suffix(path, ".woff2")) return "font/woff2";
    return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    const char* folder = g_getenv("BENCH_PAGES");
    if (!folder) {
        GInputStream* s = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
        webkit_uri_scheme_request_finish(request, s, sizeof page - 1, "text/html");
        g_object_unref(s);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!path || !*path || g_str_equal(path, "/")) path = "/index.html";
    char* file = g_build_filename(folder, path, NULL);
    char* bytes = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (strstr(path, "..") || !g_file_get_contents(file, &bytes, &size, &error)) {
        if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not served");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream* s = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
        webkit_uri_scheme_request_finish(request, s, (gint64)size, type_of(path));
        g_object_unref(s);
    }
    g_free(file);
}

static gboolean on_message(WebKitUserContentManager* m, JSCValue* v, WebKitScriptMessageReply* reply, gpointer d) {
    if (g_getenv("BENCH_ARG_BYTES")) g_free(jsc_value_to_string(v));
    if (g_getenv("BENCH_ECHO")) {
        char* text = jsc_value_to_string(v);
        printf("%s\n", text);
        fflush(stdout);
        g_free(text);
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(v), "\"hello\"");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

static void on_round_trips(GObject* view, GAsyncResult* result, gpointer data) {
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    if (v)
        fprintf(stderr, "bare: %s %.4f ms\n", g_getenv("BENCH_ARG_BYTES") ? "large argument" : "round trip",
                jsc_value_to_double(v));
    g_application_quit(G_APPLICATION(data));
}

static const char loop[] =
    "const h = window.webkit.messageHandlers.bench; for (let i = 0; i < 50; i++) await h.postMessage('w');"
    "const t = performance.now(); for (let i = 0; i < 500; i++) await h.postMessage('x');"
    "return (performance.now() - t) / 500;";

static const char large[] =
    "const a = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';"
    "const m = a.repeat(Math.ceil(bytes / a.length)).slice(0, bytes);"
    "const h = window.webkit.messageHandlers.bench; await h.postMessage(m);"
    "const t = performance.now(); for (let i = 0; i < 5; i++) await h.postMessage(m);"
    "return (performance.now() - t) / 5;";

/* Draws since the load, and the wall-clock time the page's frame after it ended (< 0: unknown). */
static double frame_ended_ms = -1;
static GArray* draws_since_load; /* gint64 pairs: wall-clock µs, monotonic µs */

static void shown_check(GApplication* app) {
    if (frame_ended_ms < 0) return;
    for (guint i = 0; i + 1 < draws_since_load->len; i += 2) {
        if (g_array_index(draws_since_load, gint64, i) / 1000.0 < frame_ended_ms) continue;
        fprintf(stderr, "bare: shown %.1f ms after start\n",
                (g_array_index(draws_since_load, gint64, i + 1) - started) / 1000.0);
        frame_ended_ms = -1;
        g_application_quit(app);
        return;
    }
    g_array_set_size(draws_since_load, 0);
}

static gboolean on_draw_after_load(GtkWidget* view, cairo_t* cr, gpointer app) {
    gint64 times[2] = {g_get_real_time(), g_get_monotonic_time()};
    g_array_append_vals(draws_since_load, times, 2);
    shown_check(G_APPLICATION(app));
    return FALSE;
}

static void on_frame_ended(GObject* view, GAsyncResult* result, gpointer app) {
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    frame_ended_ms = v && jsc_value_is_number(v) ? jsc_value_to_double(v) : 0;
    if (v) g_object_unref(v);
    shown_check(G_APPLICATION(app));
}

static gboolean on_draw_timed(GtkWidget* view, cairo_t* cr, gpointer file) {
    fprintf(file, "%.1f\n", g_get_real_time() / 1000.0);
    fflush(file);
    return FALSE;
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer app) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    fprintf(stderr, "bare: first load finished %.1f ms after start\n", (g_get_monotonic_time() - started) / 1000.0);
    if (g_getenv("BENCH_HOLD")) return; /* memory is measured while the page stays loaded */
    if (g_getenv("BENCH_EXIT_AT_LOAD")) {
        draws_since_load = g_array_new(FALSE, FALSE, sizeof(gint64));
        g_signal_connect_after(view, "draw", G_CALLBACK(on_draw_after_load), app);
        webkit_web_view_call_async_javascript_function(
            view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return Date.now();",
            -1, NULL, NULL, NULL, NULL, on_frame_ended, app);
        return;
    }
    const char* bytes = g_getenv("BENCH_ARG_BYTES");
    if (bytes) {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&args, "{sv}", "bytes", g_variant_new_int64(g_ascii_strtoll(bytes, NULL, 10)));
        webkit_web_view_call_async_javascript_function(view, large, -1, g_variant_builder_end(&args), NULL, NULL, NULL,
                                                       on_round_trips, app);
        return;
    }
    webkit_web_view_call_async_javascript_function(view, loop, -1, NULL, NULL, NULL, NULL, on_round_trips, app);
}

static void activate(GtkApplication* app, gpointer data) {
    WebKitWebContext* ctx = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(ctx, "bench", serve, NULL, NULL);
    /* As the program registers its own scheme, so module scripts load from it. */
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", NULL);
    g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), app);
    const char* draw_times = g_getenv("BENCH_DRAW_TIMES");
    FILE* draw_file = draw_times ? fopen(draw_times, "a") : NULL;
    if (draw_file) g_signal_connect_after(view, "draw", G_CALLBACK(on_draw_timed), draw_file);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
    const char* folder = g_getenv("BENCH_PAGES");
    char* panel_page = folder ? g_build_filename(folder, "quick-pane.html", NULL) : NULL;
    if (panel_page && g_file_test(panel_page, G_FILE_TEST_EXISTS)) {
        /* The panel the program creates hidden at start: 500 x 72, transparent, never shown. */
        WebKitUserContentManager* panel_ucm = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(panel_ucm, "bench", NULL);
        g_signal_connect(panel_ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
        GtkWidget* panel = gtk_application_window_new(app);
        gtk_window_set_default_size(GTK_WINDOW(panel), 500, 72);
        gtk_window_set_decorated(GTK_WINDOW(panel), FALSE);
        GtkWidget* panel_view = GTK_WIDGET(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "user-content-manager", panel_ucm, NULL));
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(panel_view), &clear);
        gtk_container_add(GTK_CONTAINER(panel), panel_view);
        gtk_widget_show(panel_view);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(panel_view), "bench://localhost/quick-pane.html");
    }
    g_free(panel_page);
}

int main(int argc, char** argv) {
    started = g_get_monotonic_time();
    /* Painted as the program paints its pages. */
    korimel_paint_on_processor_under_software_gl();
    GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
    return g_application_run(G_APPLICATION(app), 1, argv);
}

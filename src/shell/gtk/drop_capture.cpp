// File drags from the desktop onto a page window. WebKit never sees them: it would navigate to
// a dropped file or insert its path. On "main" they become the pending drop and its events;
// other windows refuse them.
#include "korimel/drop.hpp"
#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/shell.hpp"

namespace korimel::shell {

namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag whose offered targets include no text/uri-list is not a file drag; the handlers below
// then leave it to WebKit.
bool carries_files(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
    return false;
}

// Only URIs that g_filename_from_uri turns into local file names are kept; a null or empty URI
// list gives an empty vector.
std::vector<std::filesystem::path> dropped_paths(GtkSelectionData* data) {
    std::vector<std::filesystem::path> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri && *uri; ++uri) {
        if (gchar* file = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(file);
            g_free(file);
        }
    }
    g_strfreev(uris);
    return paths;
}

Shell* shell_of(GtkWidget* view) { return static_cast<Shell*>(g_object_get_data(G_OBJECT(view), "korimel-shell")); }

// Zeroing the id keeps a second call from removing a source that has already been removed.
void cancel_leave(PageWindow* w) {
    if (w->leave_source) g_source_remove(w->leave_source);
    w->leave_source = 0;
}

gboolean on_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* w = static_cast<PageWindow*>(data);
    // Returning FALSE lets WebKit handle drags that carry no files.
    if (!carries_files(context)) return FALSE;
    if (!w->options.accepts_drops) {
        // An action of 0 refuses the drag, and returning TRUE still keeps WebKit from seeing it.
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    // A motion that follows a leave within the same loop turn cancels the pending announcement of
    // the drag's end.
    cancel_leave(w);
    // The data is requested once per entry into the window; on_data, seeing drag_inside set and
    // dropping clear, reports the number of files.
    if (!w->drag_inside) {
        w->drag_inside = true;
        gtk_drag_get_data(view, context, uri_list(), time);  // counted when the data arrives
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

// NOTE: GTK emits drag-leave right before drag-drop too, so the leave is only announced when
// no drop follows in the same turn of the loop.
void on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
    auto* w = static_cast<PageWindow*>(data);
    if (!carries_files(context)) return;
    // Stopped so that WebKit's own drag-leave handler never runs for a file drag.
    g_signal_stop_emission_by_name(view, "drag-leave");
    if (!w->options.accepts_drops || !w->drag_inside) return;
    cancel_leave(w);
    // Deferred to an idle: when drag-drop follows, on_drop cancels this source, and dropping being
    // set also keeps it from announcing anything.
    w->leave_source = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* w = static_cast<PageWindow*>(data);
            w->leave_source = 0;
            if (w->drag_inside && !w->dropping) {
                w->drag_inside = false;
                guarded("announcing the end of a drag", [&] { shell_of(GTK_WIDGET(w->view))->files_dragging(0); });
            }
            return G_SOURCE_REMOVE;
        },
        w);
}

gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto* w = static_cast<PageWindow*>(data);
    if (!carries_files(context)) return FALSE;
    if (!w->options.accepts_drops) {
        // Refuses the drop with success FALSE and leaves the files unopened.
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    cancel_leave(w);
    // Marks the next drag-data-received as the drop rather than as the count requested by
    // on_motion.
    w->dropping = true;
    gtk_drag_get_data(view, context, uri_list(), time);
    return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer user) {
    auto* w = static_cast<PageWindow*>(user);
    // Data for any other target, or in a window that refuses drops, goes on to WebKit untouched.
    if (gtk_selection_data_get_target(data) != uri_list() || !w->options.accepts_drops) return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    auto paths = dropped_paths(data);
    Shell* shell = shell_of(view);
    if (w->dropping) {
        w->dropping = false;
        w->drag_inside = false;
        // The drag is finished as a success before anything is announced; when no local path was
        // found, nothing is announced at all.
        gtk_drag_finish(context, TRUE, FALSE, time);
        if (paths.empty()) return;
        guarded("announcing a drop", [&] {
            // The drag count goes back to 0 before the drop event, in that order.
            shell->files_dragging(0);
            shell->files_dropped(paths);
        });
    } else if (w->drag_inside) {
        // The count is the number of local paths, which can be smaller than the number of URIs
        // offered.
        guarded("announcing a drag", [&] { shell->files_dragging(paths.size()); });
    }
}

}  // namespace

// Each handler is given the PageWindow's address, so the window must outlive these signals of its
// view.
void Shell::install_drop_capture(PageWindow& w) {
    g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_motion), &w);
    g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_leave), &w);
    g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drop), &w);
    g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_data), &w);
}

void Shell::files_dragging(std::size_t count) {
    // The count is sent to every window as a JSON number, with 0 meaning that the drag has ended.
    emit_all(std::string(kFilesDraggingEvent), nlohmann::json(count).dump());
}

void Shell::files_dropped(const std::vector<std::filesystem::path>& paths) {
    // Without shell state or a pending drop, the dropped paths are dropped silently.
    if (!state_ || !state_->pending_drop) return;
    FilesDropped announced = register_file_drop(*state_->pending_drop, paths);
    emit_all(std::string(kFilesDroppedEvent), announced.to_json().dump());
}

}  // namespace korimel::shell

// The application menu on GTK: GNOME shows no menu bar, so the menu the main page describes opens
// from a button of its title bar, and its accelerators are the main window's. An accelerator
// takes its key before the page sees it, so the page's own handler of the same keys does not run
// a second time; the editing items hand their keys back to the web view as editing commands.
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "runtime/log.hpp"
#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/shell.hpp"

namespace korimel::shell {

namespace {

// What an item does when chosen, kept on the item for as long as it lives.
struct ItemAction {
    Shell* shell;
    MenuItem item;
};

const char* editing_command(MenuRole role) {
    switch (role) {
        case MenuRole::undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case MenuRole::redo: return WEBKIT_EDITING_COMMAND_REDO;
        case MenuRole::cut: return WEBKIT_EDITING_COMMAND_CUT;
        case MenuRole::copy: return WEBKIT_EDITING_COMMAND_COPY;
        case MenuRole::paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case MenuRole::select_all: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default: return nullptr;
    }
}

// Copy and Cut run their command even with nothing selected, and it then writes an empty text
// over the clipboard: what the artist copied in another program would be lost. The page cannot
// stop it (a copy it prevents writes what it set: nothing), and the engine's own check answers
// that Copy can run with nothing selected. They run only once the page answers that something
// is selected, in a text field or in the document. The task holds the view until it
// answers.
constexpr const char* kSomethingSelected = R"js((() => {
  const field = document.activeElement;
  // A field whose selection cannot be read (an e-mail address) copies as the engine does.
  if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)
    return field.selectionStart === null || field.selectionStart !== field.selectionEnd;
  const selection = document.getSelection();
  return !!selection && selection.rangeCount > 0 && !selection.isCollapsed;
})())js";

void run_when_selected(WebKitWebView* view, const char* command) {
    webkit_web_view_evaluate_javascript(
        view, kSomethingSelected, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* view = WEBKIT_WEB_VIEW(source);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error);
            if (!value) {
                g_clear_error(&error);
                return;
            }
            const bool selected = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            g_object_unref(value);
            if (selected) webkit_web_view_execute_editing_command(view, static_cast<const char*>(data));
        },
        const_cast<char*>(command));
}

void run_role(Shell& shell, PageWindow& main, MenuRole role) {
    if (role == MenuRole::copy || role == MenuRole::cut) return run_when_selected(main.view, editing_command(role));
    if (const char* command = editing_command(role)) {
        webkit_web_view_execute_editing_command(main.view, command);
        return;
    }
    GtkWindow* window = main.window;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    switch (role) {
        case MenuRole::quit: return shell.request_exit(0);
        case MenuRole::close_window: return gtk_window_close(window);
        case MenuRole::minimize: return gtk_window_iconify(window);
        case MenuRole::maximize:
            return gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
        case MenuRole::fullscreen:
            if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
                return gtk_window_unfullscreen(window);
            return gtk_window_fullscreen(window);
        default: return;
    }
}

// The keys held down on the main window. A key held past the desktop's repeat delay presses again
// and again without coming up: an item of the menu runs once for the press, not for each repeat
// (a sidebar would be hidden and shown again, a dialog opened anew); the editing items repeat as
// typing does. The keys still held when the window loses the keyboard come up elsewhere.
struct KeysDown {
    std::set<guint16> held;
    guint16 last_code = 0;
    guint32 last_time = 0;
    bool repeated = false;
};

constexpr const char* kKeysDown = "korimel-keys-down";

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& keys = *static_cast<KeysDown*>(data);
    keys.repeated = !keys.held.insert(event->hardware_keycode).second;
    keys.last_code = event->hardware_keycode;
    keys.last_time = event->time;
    return GDK_EVENT_PROPAGATE;
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
    static_cast<KeysDown*>(data)->held.erase(event->hardware_keycode);
    return GDK_EVENT_PROPAGATE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<KeysDown*>(data)->held.clear();
    return GDK_EVENT_PROPAGATE;
}

// Watches the keys of `window` once, for as long as it lives.
void watch_keys(GtkWindow* window) {
    if (g_object_get_data(G_OBJECT(window), kKeysDown)) return;
    auto* keys = new KeysDown;
    g_object_set_data_full(G_OBJECT(window), kKeysDown, keys,
                           [](gpointer data) { delete static_cast<KeysDown*>(data); });
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), keys);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key_release), keys);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), keys);
}

// Whether the event GTK is handling is a repeat of a key held down on `window`.
bool handling_repeat(GtkWindow* window) {
    const auto* keys = static_cast<const KeysDown*>(g_object_get_data(G_OBJECT(window), kKeysDown));
    GdkEvent* current = gtk_get_current_event();
    if (!keys || !current) return false;
    bool repeat = current->type == GDK_KEY_PRESS && keys->repeated &&
                  current->key.hardware_keycode == keys->last_code && current->key.time == keys->last_time;
    gdk_event_free(current);
    return repeat;
}

void on_activate(GtkMenuItem*, gpointer data) {
    guarded("a menu item", [&] {
        auto& action = *static_cast<ItemAction*>(data);
        PageWindow* main = action.shell->window("main");
        if (!main) return;
        const auto* role = std::get_if<MenuRoleItem>(&action.item);
        if (!(role && editing_command(role->role)) && handling_repeat(main->window)) return;
        if (const auto* chosen = std::get_if<MenuAction>(&action.item)) {
            if (main->bridge.ready())
                action.shell->deliver_event(*main, {"korimel://menu", nlohmann::json{{"id", chosen->id}}.dump()});
        } else if (role) {
            run_role(*action.shell, *main, role->role);
        }
    });
}

GtkWidget* menu_item(Shell& shell, const MenuItem& item, GtkAccelGroup* accels) {
    if (std::holds_alternative<MenuSeparator>(item)) return gtk_separator_menu_item_new();
    std::string text, accelerator;
    if (const auto* action = std::get_if<MenuAction>(&item)) {
        text = action->text;
        accelerator = action->accelerator;
    } else {
        const auto& role = std::get<MenuRoleItem>(item);
        text = role.text.empty() ? std::string(role_text(role.role)) : role.text;
        accelerator = role_accelerator(role.role);
    }
    GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
    auto* action = new ItemAction{&shell, item};
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_activate), action,
        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, static_cast<GConnectFlags>(0));
    if (!accelerator.empty()) {
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
        if (key != 0) gtk_widget_add_accelerator(widget, "activate", accels, key, modifiers, GTK_ACCEL_VISIBLE);
    }
    return widget;
}

// One shown pop-up menu: answered once, with the chosen id, or with nothing when it closes
// without a choice.
struct Popup {
    std::function<void(std::string)> chosen;
    bool answered = false;
    void answer(std::string id) {
        if (!std::exchange(answered, true)) chosen(std::move(id));
    }
};

struct PopupChoice {
    std::shared_ptr<Popup> popup;
    std::string id;
};

struct PopupClosing {
    GtkWidget* menu;
    std::shared_ptr<Popup> popup;
};

void on_popup_activate(GtkMenuItem*, gpointer data) {
    guarded("a pop-up menu item", [&] {
        auto& choice = *static_cast<PopupChoice*>(data);
        choice.popup->answer(choice.id);
    });
}

// GTK closes a menu before it activates the chosen item: the answer without a choice waits for
// the main loop's next turn, and the menu goes with it.
void on_popup_deactivate(GtkMenuShell* menu, gpointer data) {
    auto* closing = new PopupClosing{GTK_WIDGET(menu), *static_cast<std::shared_ptr<Popup>*>(data)};
    g_idle_add(
        [](gpointer pending) -> gboolean {
            std::unique_ptr<PopupClosing> closing(static_cast<PopupClosing*>(pending));
            guarded("closing a pop-up menu", [&] { closing->popup->answer({}); });
            gtk_widget_destroy(closing->menu);
            return G_SOURCE_REMOVE;
        },
        closing);
}

// A widget's direction is its own or the program's default, never its parent's: the menu, every
// widget in it and its submenus are laid out in the page's reading direction one by one. GTK
// opens a right-to-left menu, and its submenus, leftwards from their anchor.
void set_menu_direction(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    if (GTK_IS_MENU_ITEM(widget))
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            set_menu_direction(submenu, direction);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                set_menu_direction(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
            },
            GINT_TO_POINTER(direction));
}

GtkTextDirection menu_direction(MenuAnchor at) { return at.right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR; }

}  // namespace

bool Shell::popup_menu(PageWindow& w, PopupMenu items, MenuAnchor anchor, std::function<void(std::string)> chosen) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.view));
    if (!gdk) return false;
    auto popup = std::make_shared<Popup>(Popup{std::move(chosen)});
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(w.view), nullptr);
    for (auto& item : items) {
        GtkWidget* widget = nullptr;
        if (item.id.empty()) {
            widget = gtk_separator_menu_item_new();
        } else {
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_popup_activate), new PopupChoice{popup, std::move(item.id)},
                [](gpointer data, GClosure*) { delete static_cast<PopupChoice*>(data); },
                static_cast<GConnectFlags>(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    set_menu_direction(menu, menu_direction(anchor));
    g_signal_connect_data(
        menu, "deactivate", G_CALLBACK(on_popup_deactivate), new std::shared_ptr<Popup>(popup),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Popup>*>(data); },
        static_cast<GConnectFlags>(0));
    // At the page's point, opening away from it as a menu under the pointer does. The page's
    // right click reaches the shell as a message, not as an event GTK is handling: the menu gets
    // a press of the seat's pointer to take its grab from (without one it may not get the
    // keyboard).
    GdkRectangle at{anchor.at.x, anchor.at.y, 1, 1};
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.button = 3;
    trigger->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk))));
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (!gtk_widget_get_visible(menu)) {
        // Not shown (no grab to be had): no answer is owed, and the menu goes at once.
        popup->answered = true;
        gtk_widget_destroy(menu);
        return false;
    }
    return true;
}

void Shell::release_app_menu() {
    if (PageWindow* main = window("main"); main && app_accels_)
        gtk_window_remove_accel_group(main->window, app_accels_);
    if (app_accels_) g_object_unref(std::exchange(app_accels_, nullptr));
    if (app_menu_) {
        gtk_widget_destroy(app_menu_);
        g_object_unref(std::exchange(app_menu_, nullptr));
    }
}

void Shell::set_app_menu(AppMenu menu) {
    PageWindow* main = window("main");
    if (!main) return;
    release_app_menu();
    app_accels_ = gtk_accel_group_new();
    gtk_window_add_accel_group(main->window, app_accels_);
    watch_keys(main->window);
    app_menu_ = gtk_menu_new();
    g_object_ref_sink(app_menu_);
    gtk_menu_set_accel_group(GTK_MENU(app_menu_), app_accels_);
    for (const auto& submenu : menu) {
        GtkWidget* header = gtk_menu_item_new_with_label(submenu.text.c_str());
        GtkWidget* items = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(items), app_accels_);
        for (const auto& item : submenu.items)
            gtk_menu_shell_append(GTK_MENU_SHELL(items), menu_item(*this, item, app_accels_));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(header), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(app_menu_), header);
    }
    gtk_widget_show_all(app_menu_);
}

bool Shell::popup_app_menu(PageWindow& w, MenuAnchor anchor) {
    if (!app_menu_) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.view));
    if (!gdk) return false;
    // Below the page's point, as a menu opens below its button.
    set_menu_direction(app_menu_, menu_direction(anchor));
    GdkRectangle at{anchor.at.x, anchor.at.y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(app_menu_), gdk, &at, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    return true;
}

}  // namespace korimel::shell

// The shell's built-in operations on GTK: what the table's operations reach of the calling
// window and the shell. The grant check has already passed.
#include "runtime/log.hpp"
#include "shell/gtk/shell.hpp"

namespace korimel::shell {

namespace {

// Adapter that gives one built-in operation the calling window and the shell. run_builtin makes
// one on its stack for each call, so its references to the shell and the window only last for that
// call.
class GtkBuiltinHost final : public BuiltinHost {
public:
    GtkBuiltinHost(Shell& shell, PageWindow& w) : shell_(shell), w_(w), gw_(w.window) {}

    const AppContext& context() const override { return shell_.context(); }

    void emit_all(const std::string& event, const std::string& payload_json) override {
        shell_.emit_all(event, payload_json);
    }
    // Delivers at once and skips bridge.offer, unlike emit_all. If no window has this label, or
    // that page's bridge is not ready, the event is dropped with no error.
    void emit_to(std::string_view window, const std::string& event, const std::string& payload_json) override {
        PageWindow* target = shell_.window(window);
        if (target && target->bridge.ready()) shell_.deliver_event(*target, {event, payload_json});
    }
    std::vector<std::string> window_labels() const override { return shell_.window_labels(); }

    std::string window_label() const override { return w_.options.label; }
    std::string window_title() const override {
        const char* title = gtk_window_get_title(gw_);
        return title ? title : "";
    }
    // Fullscreen, minimized and always_on_top come from the GdkWindow state bits. Before the
    // widget has a GdkWindow that state is zero, so these three read false. The other flags come
    // from the GtkWindow and work without one.
    bool window_is(WindowFlag flag) const override {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw_));
        GdkWindowState state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
        switch (flag) {
            case WindowFlag::fullscreen: return state & GDK_WINDOW_STATE_FULLSCREEN;
            case WindowFlag::maximized: return gtk_window_is_maximized(gw_);
            case WindowFlag::minimized: return state & GDK_WINDOW_STATE_ICONIFIED;
            case WindowFlag::focused: return gtk_window_is_active(gw_);
            case WindowFlag::decorated: return gtk_window_get_decorated(gw_);
            case WindowFlag::resizable: return gtk_window_get_resizable(gw_);
            case WindowFlag::visible: return gtk_widget_get_visible(GTK_WIDGET(gw_));
            case WindowFlag::always_on_top: return state & GDK_WINDOW_STATE_ABOVE;
        }
        // Reached only for a value outside the listed enum cases.
        return false;
    }
    int scale_factor() const override { return gtk_widget_get_scale_factor(GTK_WIDGET(gw_)); }
    LogicalSize window_size() const override {
        LogicalSize size;
        gtk_window_get_size(gw_, &size.width, &size.height);
        return size;
    }
    LogicalPoint window_position() const override {
        LogicalPoint at;
        gtk_window_get_position(gw_, &at.x, &at.y);
        return at;
    }
    bool prefers_dark_theme() const override {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark;
    }
    void window_do(WindowAction action) override {
        switch (action) {
            case WindowAction::close: return gtk_window_close(gw_);
            case WindowAction::minimize: return gtk_window_iconify(gw_);
            case WindowAction::maximize: return gtk_window_maximize(gw_);
            // Reads the current state and does the opposite. A maximized window is unmaximized;
            // any other window is maximized.
            case WindowAction::toggle_maximize:
                if (gtk_window_is_maximized(gw_)) return gtk_window_unmaximize(gw_);
                return gtk_window_maximize(gw_);
            case WindowAction::fullscreen: return gtk_window_fullscreen(gw_);
            case WindowAction::unfullscreen: return gtk_window_unfullscreen(gw_);
            case WindowAction::start_dragging: {
                // The page asks when its press arrives, which on a busy machine can be after the
                // release: a move begun then would hold the window to the pointer until the next
                // click, so a button already up starts none.
                auto [x, y, held] = pointer_state();
                if (!held) return;
                // There is no triggering event to pass, so the drag uses button 1, the pointer's
                // current root position and GDK_CURRENT_TIME.
                return gtk_window_begin_move_drag(gw_, 1, x, y, GDK_CURRENT_TIME);
            }
            case WindowAction::show: return gtk_widget_show(GTK_WIDGET(gw_));
            case WindowAction::hide: return gtk_widget_hide(GTK_WIDGET(gw_));
            case WindowAction::focus: return gtk_window_present(gw_);
        }
    }

    void window_begin_resize(ResizeEdge edge) override {
        // Indexed by the integer value of ResizeEdge. The enum's values must therefore run from 0
        // to 7 in exactly this order. A new edge needs a matching entry here, or the index reads
        // past the array.
        static constexpr GdkWindowEdge kGdk[] = {
            GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_EAST,
            GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_NORTH_WEST,
            GDK_WINDOW_EDGE_SOUTH_EAST, GDK_WINDOW_EDGE_SOUTH_WEST,
        };
        // Same guard as start_dragging. If the first button is already released, no resize starts,
        // so the window never sticks to the pointer.
        auto [x, y, held] = pointer_state();
        if (!held) return;
        gtk_window_begin_resize_drag(gw_, kGdk[static_cast<int>(edge)], 1, x, y, GDK_CURRENT_TIME);
    }

    void set_app_menu(AppMenu menu) override { shell_.set_app_menu(std::move(menu)); }
    bool popup_app_menu(MenuAnchor at) override { return shell_.popup_app_menu(w_, at); }
    bool popup_menu(PopupMenu menu, MenuAnchor at, std::function<void(std::string)> chosen) override {
        return shell_.popup_menu(w_, std::move(menu), at, std::move(chosen));
    }

    std::expected<void, std::string> save_window_states() override { return shell_.save_window_states(); }
    void restore_window_state() override { shell_.restore_window_state(w_); }

    void files_dragging(std::size_t count) override { shell_.files_dragging(count); }
    void files_dropped(const std::vector<std::filesystem::path>& paths) override { shell_.files_dropped(paths); }
    std::shared_ptr<AppHandle> app() const override { return shell_.handle(); }
    runtime::Runtime* runtime() const override { return shell_.runtime(); }

private:
    // The pointer in root-window coordinates, where a move or resize drag starts, and whether
    // its first button is still down.
    struct PointerState {
        int x = 0, y = 0;
        bool first_button_held = false;
    };
    // Queries the default display's seat. With no seat or no pointer it returns position 0,0 and a
    // released button, so callers start no drag. The button mask is read against the root window,
    // and the position comes in root coordinates.
    static PointerState pointer_state() {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        PointerState state;
        if (!pointer) return state;
        GdkModifierType mask{};
        gdk_device_get_state(pointer, gdk_screen_get_root_window(gdk_display_get_default_screen(display)), nullptr,
                             &mask);
        gdk_device_get_position(pointer, nullptr, &state.x, &state.y);
        state.first_button_held = (mask & GDK_BUTTON1_MASK) != 0;
        return state;
    }

    Shell& shell_;
    PageWindow& w_;
    GtkWindow* gw_;
};

}  // namespace

// Labels come out in the iteration order of windows_. No filter is applied, so every window
// counts, whether or not its page is ready.
std::vector<std::string> Shell::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, _] : windows_) labels.push_back(label);
    return labels;
}

// The grant check is done before this is called. If the handler returns an answer, it is given at
// once through answer_pending on this thread. If it returns nothing, the reply stays held until
// the handler calls answer_later, which may happen on another thread. post_answer then carries
// only the reply id and the answer back to the main thread.
void Shell::run_builtin(PageWindow& w, const BuiltinOperation& operation, const nlohmann::json& args,
                        std::uint64_t reply) {
    GtkBuiltinHost host(*this, w);
    BuiltinCall call{.host = host, .name = operation.name, .args = args, .answer_later = post_answer(reply)};
    if (auto answer = operation.handler(call)) answer_pending(reply, *answer);
}

}  // namespace korimel::shell

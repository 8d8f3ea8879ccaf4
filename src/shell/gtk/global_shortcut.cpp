/*
 * Global shortcuts as X11 key grabs through keybinder. Each public call runs its work on the main
 * thread through run_on_main_and_wait and returns the outcome that work stored. bindings_ maps
 * each grab text to a heap Binding, whose address keybinder hands back to pressed when the key
 * fires. pressed copies the handler and sets press_time around the call, so shortcut_press_time
 * answers with that key press's time only while the handler runs. keybinder is set up on the first
 * registration that finds an X11 display.
 */
#include "shell/gtk/global_shortcut.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <map>
#include <string>

#include "platform/main_thread.hpp"

namespace korimel::shell {

namespace {

// Only touched on the main thread.
std::uint32_t press_time = 0;

// Returned by every registration when the default display is missing or is not X11.
constexpr const char* kNoX11 =
    "global shortcuts need an X11 display, and this session has none (a Wayland session); the quick pane can "
    "still be opened from the program";
// Returned when keybinder_bind refuses the grab.
constexpr const char* kGrabRefused = "the key combination is already taken by another program";

class KeybinderShortcuts final : public platform::GlobalShortcut {
public:
    std::expected<void, std::string> register_shortcut(const platform::Accelerator& accelerator,
                                                       Handler on_press) override {
        // A default std::expected holds success; the lambda overwrites it by reference, which
        // works because the call waits for the main thread to finish.
        std::expected<void, std::string> outcome;
        platform::run_on_main_and_wait([&] { outcome = bind(accelerator.grab_text(), std::move(on_press)); });
        return outcome;
    }

    std::expected<void, std::string> unregister(const platform::Accelerator& accelerator) override {
        std::expected<void, std::string> outcome;
        platform::run_on_main_and_wait([&] { outcome = unbind(accelerator.grab_text()); });
        return outcome;
    }

    std::expected<void, std::string> unregister_all() override {
        platform::run_on_main_and_wait([&] {
            // Each grab is released before the map frees the Binding that keybinder was given;
            // this call always reports success.
            for (auto& [grab, binding] : bindings_) keybinder_unbind(grab.c_str(), &KeybinderShortcuts::pressed);
            bindings_.clear();
        });
        return {};
    }

private:
    // Kept on the heap so that the pointer given to keybinder stays the same while the map
    // changes, and while a later registration swaps the handler.
    struct Binding {
        Handler on_press;
    };

    static void pressed(const char*, void* data) {
        // Copied first: the handler may replace this very binding.
        Handler handler = static_cast<Binding*>(data)->on_press;
        // Reset to 0 after the handler, so a window shown outside a key press is given no stale
        // time.
        press_time = keybinder_get_current_event_time();
        handler();
        press_time = 0;
    }

    bool ready() {
        GdkDisplay* display = gdk_display_get_default();
        // Checked on every call, so a session without X11 keeps failing and keybinder is never set
        // up.
        if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
        if (!initialised_) {
            keybinder_init();
            // NOTE: cooked accelerators make "<Control><Shift>period" arrive as "greater" and
            // never fire; raw ones match the key as pressed.
            keybinder_set_use_cooked_accelerators(FALSE);
            initialised_ = true;
        }
        return true;
    }

    std::expected<void, std::string> bind(const std::string& grab, Handler on_press) {
        if (!ready()) return std::unexpected(std::string(kNoX11));
        // Registering a grab text again only replaces its handler: no second grab is made and the
        // call succeeds.
        if (auto it = bindings_.find(grab); it != bindings_.end()) {
            it->second->on_press = std::move(on_press);
            return {};
        }
        auto binding = std::make_unique<Binding>(Binding{std::move(on_press)});
        // On refusal the new Binding is freed when the function returns and the map is left as it
        // was.
        if (!keybinder_bind(grab.c_str(), &KeybinderShortcuts::pressed, binding.get()))
            return std::unexpected(std::string(kGrabRefused));
        bindings_.emplace(grab, std::move(binding));
        return {};
    }

    std::expected<void, std::string> unbind(const std::string& grab) {
        auto it = bindings_.find(grab);
        if (it == bindings_.end()) return std::unexpected(std::string("the shortcut is not registered"));
        // Released before erase, since erase frees the Binding whose address keybinder holds.
        keybinder_unbind(grab.c_str(), &KeybinderShortcuts::pressed);
        bindings_.erase(it);
        return {};
    }

    bool initialised_ = false;
    std::map<std::string, std::unique_ptr<Binding>> bindings_;
};

}  // namespace

// Each call makes a separate instance with its own map of bindings.
std::shared_ptr<platform::GlobalShortcut> make_global_shortcuts() { return std::make_shared<KeybinderShortcuts>(); }

std::uint32_t shortcut_press_time() { return press_time; }

}  // namespace korimel::shell

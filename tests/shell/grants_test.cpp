/*
 * Checks the built-in grant table operation by operation for the main and quick-pane windows, that
 * any other window label is granted nothing, and which operation names count as built-in.
 */
#include <gtest/gtest.h>

#include "shell/grants.hpp"

using namespace korimel::shell;

TEST(Grants, EachWindowHoldsExactlyItsOperations) {
    // The cases include operations neither window may call, so a grant added to either window
    // fails here unless its case is changed too.
    GrantTable grants = GrantTable::built_in();
    struct Case {
        const char* op;
        bool main;
        bool quick_pane;
    } cases[] = {
        // basic set: both
        {"shell:event.emit", true, true},
        {"shell:event.listen", true, true},
        {"shell:app.version", true, true},
        {"shell:path.join", true, true},
        {"shell:window.is_visible", true, true},
        {"shell:window.is_maximized", true, true},
        {"shell:window.title", true, true},
        {"shell:menu.popup", true, true},
        {"shell:menu.set_as_app_menu", true, true},
        // main only
        {"shell:window.close", true, false},
        {"shell:window.minimize", true, false},
        {"shell:window.maximize", true, false},
        {"shell:window.toggle_maximize", true, false},
        {"shell:window.start_dragging", true, false},
        {"shell:window.start_resize_dragging", true, false},
        {"shell:window.set_fullscreen", true, false},
        {"shell:os.platform", true, false},
        {"shell:os.locale", true, false},
        {"shell:os.hostname", true, false},
        {"shell:log.log", true, false},
        {"shell:window_state.save_window_state", true, false},
        // both
        {"shell:window.set_focus", true, true},
        // quick-pane only
        {"shell:window.show", false, true},
        {"shell:window.hide", false, true},
        // neither
        {"shell:window.unmaximize", false, false},
        {"shell:window.set_size", false, false},
        {"shell:window.create", false, false},
        {"shell:dialog.open", false, false},
        {"shell:fs.read_file", false, false},
        {"shell:clipboard.read_text", false, false},
        {"shell:opener.open_url", false, false},
        {"shell:notification.notify", false, false},
        {"shell:process.restart", false, false},
        {"shell:updater.check", false, false},
        {"shell:global_shortcut.register", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(grants.allows("main", c.op), c.main);
        EXPECT_EQ(grants.allows("quick-pane", c.op), c.quick_pane);
        // A label other than the two known windows is refused every operation in the list,
        // including those both windows hold.
        EXPECT_FALSE(grants.allows("other", c.op));
    }
}

TEST(Grants, BuiltinNames) {
    // Of these three names only the prefixed one is built-in; the same operation without "shell:"
    // is not, nor is a plain command name.
    EXPECT_TRUE(is_builtin("shell:window.close"));
    EXPECT_FALSE(is_builtin("greet"));
    EXPECT_FALSE(is_builtin("window.close"));
}

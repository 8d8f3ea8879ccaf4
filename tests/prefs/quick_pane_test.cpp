/*
 * Tests the quick pane: where the panel is placed on a monitor, how shortcut text becomes a
 * key-grab string, how registering, replacing and failing shortcuts leave the slot and the
 * bindings, and how the show, toggle and dismiss calls behave with or without a panel.
 * ShortcutTest drives register_quick_pane_shortcut against a fake shortcut service and a fake
 * pane, whose press calls the bound handler. QuickPaneCommands runs the synchronous commands
 * through a context whose services hold the same fakes. Its TearDown clears the process-wide
 * current shortcut under that shortcut's mutex, so one test's shortcut does not leak into the
 * next.
 */
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "korimel/quick_pane/quick_pane.hpp"
#include "platform/services.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using namespace korimel::commands;
using platform::MonitorGeometry;

// These expectations imply a 500 × 72 panel scaled by the monitor scale and truncated, placed at
// origin + (monitor size − panel size) / 2 with truncation toward zero. Example: at scale 2 the
// panel is 1000 × 144, so x = (2560 − 1000) / 2 = 780 and y = (1600 − 144) / 2 = 728.
TEST(QuickPanePosition, CentresOnTheMonitorInIntegerArithmetic) {
    struct Case {
        MonitorGeometry monitor;
        PanelPosition expected;
    };
    // Last case: the scaled size clamps to 2147483647, and (100 − 2147483647) / 2 truncates to
    // −1073741773 on both axes.
    const Case cases[] = {
        {{0, 0, 2560, 1600, 2.0}, {780, 728}},
        {{-1920, 0, 1920, 1080, 1.0}, {-1210, 504}},
        {{0, 0, 1100, 1000, 1.1}, {275, 460}},                 // 550 x 79: 72 x 1.1 = 79.2 truncated
        {{100, 0, 400, 72, 1.5}, {-75, -18}},                  // 750 wide: -350 / 2
        {{100, 0, 399, 72, 1.5}, {-75, -18}},                  // -351 / 2 = -175, not -176
        {{10, 20, 1001, 73, 1.0}, {260, 20}},                  // a difference of 501 halves to 250
        {{0, 0, 100, 100, 1e12}, {-1073741773, -1073741773}},  // saturated panel size
    };
    for (const auto& c : cases) {
        auto got = quick_pane_position(c.monitor);
        EXPECT_EQ(got, c.expected) << c.monitor.width << "x" << c.monitor.height << " @" << c.monitor.scale << " -> "
                                   << got.x << "," << got.y;
    }
}

// Modifier names are read case-insensitively, and CommandOrControl, CmdOrCtrl, Ctrl and Control
// all become <Control>, Option becomes <Alt>. Modifiers are written in a fixed order (Control,
// Shift, Alt, Super) whatever order they are typed in. Letters are lowercased, and named keys map
// to key-symbol names such as period, KP_5 or Return.
TEST(Accelerators, ReadsTheDefaultAndRecordedForms) {
    struct Case {
        const char* text;
        const char* grab;
    };
    const Case cases[] = {
        {"CommandOrControl+Shift+.", "<Control><Shift>period"},
        {"CommandOrControl+Shift+K", "<Control><Shift>k"},
        {"CmdOrCtrl+Alt+Period", "<Control><Alt>period"},
        {"commandorcontrol+shift+period", "<Control><Shift>period"},
        {"Alt+Space", "<Alt>space"},
        {"Shift+F12", "<Shift>F12"},
        {"CommandOrControl+Num5", "<Control>KP_5"},
        {"Ctrl+Numpad5", "<Control>KP_5"},
        {"Alt+NumAdd", "<Alt>KP_Add"},
        {"Control+BracketLeft", "<Control>bracketleft"},
        {"Ctrl+Backslash", "<Control>backslash"},
        {"Ctrl+\\", "<Control>backslash"},
        {"Super+ArrowUp", "<Super>Up"},
        {"Shift+Alt+Ctrl+Backquote", "<Control><Shift><Alt>grave"},
        {"Ctrl+Quote", "<Control>apostrophe"},
        {"Ctrl+7", "<Control>7"},
        {"F5", "F5"},
        {"Ctrl+Enter", "<Control>Return"},
        {"Option+Plus", "<Alt>plus"},
    };
    for (const auto& c : cases) {
        auto parsed = platform::parse_accelerator(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->grab_text(), c.grab) << c.text;
    }
}

// Refused: an empty key, a bare or doubled plus, a key-less modifier chain, an unknown modifier or
// key, F0 and F25, spaces around plus, and non-ASCII text. Function-key numbers beyond int are
// refused without throwing.
TEST(Accelerators, RefusesWhatNamesNoKey) {
    for (const char* text : {"", "Ctrl+", "Ctrl++", "+K", "Ctrl+Shift", "Hyper+K", "Ctrl+Foo", "Ctrl+F0", "Ctrl+F25",
                             "Ctrl + K", "Ctrl+KeyK", "Ctrl+é",
                             // numbers beyond int are refused, not thrown: the saved text is read at every start
                             "F99999999999", "Ctrl+F99999999999999999999", "Alt+F2147483648"})
        EXPECT_FALSE(platform::parse_accelerator(text)) << text;
    EXPECT_EQ(platform::parse_accelerator("Ctrl+Foo").error(), "unknown key \"Foo\"");
}

namespace {

// Fixture: slot holds the text of the shortcut now registered, and set registers text against the
// fake shortcuts and pane.
struct ShortcutTest : ::testing::Test {
    ShortcutSlot slot;
    fakes::Shortcuts shortcuts;
    std::shared_ptr<fakes::Pane> pane = std::make_shared<fakes::Pane>();

    std::expected<void, std::string> set(std::string_view text) {
        return register_quick_pane_shortcut(slot, shortcuts, pane, text);
    }
};

}  // namespace

// Each press of the bound grab string toggles the pane. Showing centres it on the monitor under
// the cursor: −1920 + (1920 − 500) / 2 = −1210 and (1080 − 72) / 2 = 504.
TEST_F(ShortcutTest, PressesToggleThePanelCentredOnTheMonitorUnderTheCursor) {
    pane->under_cursor = MonitorGeometry{-1920, 0, 1920, 1080, 1.0};
    ASSERT_TRUE(set("CommandOrControl+Shift+."));
    EXPECT_EQ(slot.text, "CommandOrControl+Shift+.");
    shortcuts.press("<Control><Shift>period");
    EXPECT_TRUE(pane->visible);
    EXPECT_EQ(pane->position, (std::pair{-1210, 504}));
    shortcuts.press("<Control><Shift>period");
    EXPECT_FALSE(pane->visible);
}

// Replacing leaves exactly one binding. Setting the same text again unregisters it and registers
// it anew.
TEST_F(ShortcutTest, ReplacingMovesTheShortcut) {
    ASSERT_TRUE(set("CommandOrControl+Shift+."));
    ASSERT_TRUE(set("Alt+Space"));
    EXPECT_EQ(shortcuts.bound.size(), 1u);
    EXPECT_TRUE(shortcuts.bound.contains("<Alt>space"));
    ASSERT_TRUE(set("Alt+Space"));  // the same again: unregistered, then registered anew
    EXPECT_TRUE(shortcuts.bound.contains("<Alt>space"));
}

// A failed replacement, whether from bad text or the service's refusal, has already removed the
// old binding and leaves the slot empty. The next successful set has nothing old to unregister, so
// no failure is logged.
TEST_F(ShortcutTest, AFailedReplacementLeavesNoShortcut) {
    ASSERT_TRUE(set("Alt+Space"));
    auto refused = set("Ctrl+Foo");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to register shortcut 'Ctrl+Foo': unknown key \"Foo\"");
    EXPECT_TRUE(shortcuts.bound.empty());
    EXPECT_EQ(slot.text, std::nullopt);
    shortcuts.refuse_reason = "the key is held by another client";
    refused = set("Alt+K");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to register shortcut 'Alt+K': the key is held by another client");
    shortcuts.refuse_reason.reset();
    fakes::LogRecord log;
    EXPECT_TRUE(set("Alt+K"));
    EXPECT_FALSE(log.has("Failed to unregister old shortcut"));
}

// With no monitor under the cursor the primary monitor is used, with a warning. With neither, the
// pane is shown without being moved.
TEST_F(ShortcutTest, NoMonitorUnderTheCursorFallsBackToThePrimary) {
    pane->under_cursor.reset();
    pane->primary = MonitorGeometry{0, 0, 2560, 1600, 2.0};
    fakes::LogRecord log;
    ASSERT_TRUE(show_quick_pane(pane.get()));
    EXPECT_TRUE(log.has("[warning] No monitor found at cursor position, trying primary monitor"));
    EXPECT_EQ(pane->position, (std::pair{780, 728}));
    pane->visible = false;
    pane->position.reset();
    pane->primary.reset();
    ASSERT_TRUE(show_quick_pane(pane.get()));  // shown where it last was
    EXPECT_EQ(pane->position, std::nullopt);
    EXPECT_TRUE(pane->visible);
}

// With no panel, or a null pane, show and toggle fail with the panel-not-found text, while dismiss
// does nothing and logs nothing, also when the panel exists but is hidden.
TEST_F(ShortcutTest, WithoutAPanel) {
    pane->created = false;
    EXPECT_EQ(show_quick_pane(pane.get()).error(), "Quick pane panel not found: PanelNotFound");
    EXPECT_EQ(toggle_quick_pane(pane.get()).error(), "Quick pane panel not found: PanelNotFound");
    EXPECT_EQ(toggle_quick_pane(nullptr).error(), "Quick pane panel not found: PanelNotFound");
    fakes::LogRecord log;
    dismiss_quick_pane(pane.get());
    dismiss_quick_pane(nullptr);
    pane->created = true;
    dismiss_quick_pane(pane.get());  // hidden: nothing to do, nothing logged
    EXPECT_TRUE(log.lines().empty());
}

namespace {
struct QuickPaneCommands : ::testing::Test {
    fakes::TempDir tmp;
    std::shared_ptr<fakes::App> app = std::make_shared<fakes::App>(tmp.path);
    std::shared_ptr<fakes::Shortcuts> shortcuts = std::make_shared<fakes::Shortcuts>();
    std::shared_ptr<fakes::Pane> pane = std::make_shared<fakes::Pane>();
    std::shared_ptr<platform::Services> services = [this] {
        auto s = std::make_shared<platform::Services>();
        s->global_shortcut = shortcuts;
        s->quick_pane = pane;
        return s;
    }();
    // The context carries no runtime, because these commands run synchronously.
    Context ctx{app, services, nullptr, nullptr, "main"};

    void TearDown() override {
        std::lock_guard guard(current_quick_pane_shortcut().mutex);
        current_quick_pane_shortcut().text.reset();
    }
};
}  // namespace

// A null shortcut registers the default. A bad shortcut fails and leaves nothing bound, and
// get_default answers the default text whatever is registered.
TEST_F(QuickPaneCommands, UpdateDefaultsAndGetDefault) {
    auto answer =
        korimel::testing::sync_body("update_quick_pane_shortcut")(ctx, Args(nlohmann::json{{"shortcut", nullptr}}));
    EXPECT_EQ(answer.kind, Answer::Kind::ok);
    EXPECT_TRUE(shortcuts->bound.contains("<Control><Shift>period"));
    answer =
        korimel::testing::sync_body("update_quick_pane_shortcut")(ctx, Args(nlohmann::json{{"shortcut", "Ctrl+Foo"}}));
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.value, "Failed to register shortcut 'Ctrl+Foo': unknown key \"Foo\"");
    EXPECT_TRUE(shortcuts->bound.empty());
    answer = korimel::testing::sync_body("get_default_quick_pane_shortcut")(ctx, Args());
    EXPECT_EQ(answer.value, "CommandOrControl+Shift+.");
    EXPECT_EQ(korimel::testing::sync_body("toggle_quick_pane")(ctx, Args()).kind, Answer::Kind::ok);
    EXPECT_TRUE(pane->visible);
    EXPECT_EQ(korimel::testing::sync_body("dismiss_quick_pane")(ctx, Args()).kind, Answer::Kind::ok);
    EXPECT_FALSE(pane->visible);
}

// A saved shortcut that cannot be registered must not stop start-up.
TEST_F(QuickPaneCommands, UnregistrableSavedShortcutIsLoggedAndStartUpGoesOn) {
    fakes::write_file(tmp.path / "preferences.json", R"({"theme":"dark","quick_pane_shortcut":"Nope+"})");
    fakes::LogRecord log;
    register_startup_quick_pane_shortcut(*app, *services);
    EXPECT_TRUE(log.has("[info] Registering quick pane shortcut: Nope+"));
    EXPECT_TRUE(log.has("[error] Failed to register shortcut 'Nope+'"));
    EXPECT_TRUE(shortcuts->bound.empty());
    EXPECT_EQ(
        korimel::testing::sync_body("update_quick_pane_shortcut")(ctx, Args(nlohmann::json{{"shortcut", "Alt+Space"}}))
            .kind,
        Answer::Kind::ok);
    EXPECT_TRUE(shortcuts->bound.contains("<Alt>space"));
}

// The page shows the panel with the command, as the shortcut does: centred on the monitor under
// the cursor and given the keyboard, or the panel's refusal when there is none to show.
TEST_F(QuickPaneCommands, ShowThroughTheDispatcher) {
    const Dispatcher dispatcher;
    // invoke returns empty for an unknown command name, which is turned here into a rejection.
    auto show = [&](Context with) {
        auto answer = korimel::testing::invoke(dispatcher, "show_quick_pane", nlohmann::json::object(), with);
        return answer ? *answer : Answer::reject("no such command");
    };
    pane->under_cursor = MonitorGeometry{-1920, 0, 1920, 1080, 1.0};
    auto shown = show(ctx);
    EXPECT_EQ(shown.kind, Answer::Kind::ok);
    EXPECT_TRUE(pane->visible);
    // Through the dispatcher the panel is centred exactly as a key press would place it.
    EXPECT_EQ(pane->position, (std::pair{-1210, 504}));

    pane->visible = false;
    pane->created = false;
    auto refused = show(ctx);
    EXPECT_EQ(refused.kind, Answer::Kind::error);
    EXPECT_EQ(refused.value, std::string(kPanelNotFound));
    EXPECT_FALSE(pane->visible);
    // A context without services gives the same panel-not-found text as a missing panel.
    auto without_services = show(Context{app, nullptr, nullptr, nullptr, "main"});
    EXPECT_EQ(without_services.value, std::string(kPanelNotFound));
}

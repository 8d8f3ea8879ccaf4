/*
 * Tests BuiltinTable, the table of named shell operations found by name and run through a handler
 * with a BuiltinCall. They run against FakeHost, which records each request to the window and the
 * shell as a line in calls. A handler either answers at once or returns nothing and answers later
 * through answer_later, as the page pop-up menu does. The tests cover answers to queries, refusal
 * texts, menu and accelerator parsing, which host calls each operation makes, and how GrantTable
 * grants only the table's operations. Test operations exist only in a table built with true and
 * are granted only to main.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/builtins/table.hpp"
#include "shell/config.hpp"
#include "shell/grants.hpp"

using namespace korimel;
using namespace korimel::shell;
using commands::Answer;

namespace {

// Records what the operations asked of the window and the shell.
class FakeHost final : public BuiltinHost {
public:
    // Returned by context(); the first test sets its package name for shell:app.name to read.
    AppContext app_context;
    // One line per request, in the order made; tests compare the whole vector.
    std::vector<std::string> calls;
    // The only flag window_is can report; no test shown sets it.
    bool maximized = false;

    const AppContext& context() const override { return app_context; }
    void emit_all(const std::string& event, const std::string& payload) override {
        calls.push_back("emit_all " + event + " " + payload);
    }
    void emit_to(std::string_view window, const std::string& event, const std::string& payload) override {
        calls.push_back("emit_to " + std::string(window) + " " + event + " " + payload);
    }
    std::vector<std::string> window_labels() const override { return {"main", "quick-pane"}; }
    std::string window_label() const override { return "main"; }
    std::string window_title() const override { return "Korimel"; }
    bool window_is(WindowFlag flag) const override { return flag == WindowFlag::maximized && maximized; }
    // The expected answers are the logical values times this factor: a 640x400 size gives
    // inner_size 1280x800 and position 10,20 gives outer_position 20,40.
    int scale_factor() const override { return 2; }
    LogicalSize window_size() const override { return {640, 400}; }
    LogicalPoint window_position() const override { return {10, 20}; }
    // Makes shell:window.theme answer "dark".
    bool prefers_dark_theme() const override { return true; }
    // Records the action as its enum's integer, so expected lines build the same text with
    // static_cast.
    void window_do(WindowAction action) override { calls.push_back("do " + std::to_string(static_cast<int>(action))); }
    void window_begin_resize(ResizeEdge edge) override {
        calls.push_back("resize " + std::to_string(static_cast<int>(edge)));
    }
    // Records only the number of top-level menus, e.g. "menu 3" for a three-menu description.
    void set_app_menu(AppMenu menu) override { calls.push_back("menu " + std::to_string(menu.size())); }
    // Formats the anchor as x,y and adds " rtl" for right-to-left, e.g. 600,70 rtl.
    static std::string anchor(MenuAnchor at) {
        return std::to_string(at.at.x) + "," + std::to_string(at.at.y) + (at.right_to_left ? " rtl" : "");
    }
    bool popup_app_menu(MenuAnchor at) override {
        calls.push_back("popup " + anchor(at));
        return true;
    }
    // Shows the menu by recording it; the test chooses through `choose`.
    bool popup_menu(PopupMenu menu, MenuAnchor at, std::function<void(std::string)> chosen) override {
        std::string line = "popup-menu " + anchor(at);
        // Each item shows its id, "(off)" when disabled, or "|" when its id is empty, as a
        // separator's is.
        for (const auto& item : menu)
            line += " " + (item.id.empty() ? std::string("|") : item.id + (item.enabled ? "" : "(off)"));
        calls.push_back(line);
        // Keeps the callback so the test can later deliver a choice through choose.
        choose = std::move(chosen);
        return true;
    }
    // Set by the last popup_menu; calling it passes the chosen id, or an empty string for none, to
    // the waiting handler.
    std::function<void(std::string)> choose;
    // Always fails, so shell:window_state.save_window_state is expected to reject with this text.
    std::expected<void, std::string> save_window_states() override {
        return std::unexpected("no application data folder");
    }
    void restore_window_state() override { calls.push_back("restore"); }
    void files_dragging(std::size_t count) override { calls.push_back("dragging " + std::to_string(count)); }
    void files_dropped(const std::vector<std::filesystem::path>& paths) override {
        calls.push_back("dropped " + std::to_string(paths.size()));
    }
    // Neither an app handle nor a runtime is given, so the operations tested must not need them.
    std::shared_ptr<AppHandle> app() const override { return nullptr; }
    runtime::Runtime* runtime() const override { return nullptr; }
};

// text gives "(later)" when the handler deferred, "reject " plus the value's JSON for a rejection,
// and "ok " plus the JSON for any other kind.
struct Outcome {
    std::optional<Answer> answer;
    std::string text() const {
        if (!answer) return "(later)";
        return (answer->kind == Answer::Kind::reject ? "reject " : "ok ") + answer->value.dump();
    }
};

// An unknown name rejects without reaching the host. answer_later discards what it gets, so a
// deferred call shows only as "(later)".
Outcome call(const BuiltinTable& table, FakeHost& host, std::string_view name, const nlohmann::json& args) {
    const BuiltinOperation* operation = table.find(name);
    if (!operation) return {Answer::reject("no such operation")};
    BuiltinCall c{.host = host, .name = operation->name, .args = args, .answer_later = [](Answer) {}};
    return {operation->handler(c)};
}

}  // namespace

// Runs on the default table. path.join resolves "b/../c", extname returns the last extension
// without its dot, and basename with no path answers "". Unavailable operations reject with their
// own name followed by "is not available in this build".
TEST(BuiltinTable, OperationsAnswerAsTheyDid) {
    BuiltinTable table;
    FakeHost host;
    host.app_context.package.name = "korimel-desktop";
    struct Case {
        std::string_view name;
        nlohmann::json args;
        std::string answer;
    } cases[] = {
        {"shell:app.name", {}, R"(ok "korimel-desktop")"},
        {"shell:app.bundle_type", {}, "ok null"},
        {"shell:window.title", {}, R"(ok "Korimel")"},
        {"shell:window.inner_size", {}, R"(ok {"width":1280,"height":800})"},
        {"shell:window.outer_position", {}, R"(ok {"x":20,"y":40})"},
        {"shell:window.theme", {}, R"(ok "dark")"},
        {"shell:window.is_closable", {}, "ok true"},
        {"shell:window.get_all_windows", {}, R"(ok ["main","quick-pane"])"},
        {"shell:path.join", {{"paths", {"/a", "b/../c", "d.png"}}}, R"(ok "/a/c/d.png")"},
        {"shell:path.extname", {{"path", "/a/b.tar.gz"}}, R"(ok "gz")"},
        {"shell:path.extname", {{"path", "/a/b"}}, R"(ok "")"},
        {"shell:path.basename", {}, R"(ok "")"},
        {"shell:path.is_absolute", {{"path", "rel/x"}}, "ok false"},
        {"shell:window_state.filename", {}, R"(ok ".window-state.json")"},
        {"shell:window_state.save_window_state", {}, R"(reject "no application data folder")"},
        {"shell:event.emit", {{"event", ""}}, R"(reject "event name missing")"},
        {"shell:menu.new", {}, R"(reject "shell:menu.new is not available in this build")"},
        {"shell:path.resolve_directory", {}, R"(reject "shell:path.resolve_directory is not available in this build")"},
        {"shell:tray.new", {}, R"(reject "shell:tray.new is not available in this build")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case written with {} holds null and is passed as an empty object instead, so every
        // handler receives an object.
        EXPECT_EQ(call(table, host, c.name, c.args.is_null() ? nlohmann::json::object() : c.args).text(), c.answer);
    }
}

// shell:menu.popup with items returns no answer and shows the menu. It answers through
// answer_later once a choice arrives: "copy" answers "copy" and an empty choice answers null. A
// bad item list is rejected at once.
TEST(BuiltinTable, APageMenuAnswersWithTheChoiceOnceItCloses) {
    BuiltinTable table;
    FakeHost host;
    const auto items = nlohmann::json::parse(
        R"([{"id": "preview", "text": "Preview"}, {"id": "open", "text": "Open", "enabled": false}, {"separator": true}, {"id": "copy", "text": "Copy path"}])");
    std::vector<std::string> answers;
    const BuiltinOperation* popup = table.find("shell:menu.popup");
    ASSERT_NE(popup, nullptr);
    const nlohmann::json args{{"x", 40}, {"y", 70}, {"items", items}};
    BuiltinCall c{.host = host, .name = popup->name, .args = args, .answer_later = [&](Answer a) {
                      answers.push_back(a.value.dump());
                  }};
    EXPECT_FALSE(popup->handler(c).has_value()) << "answered when the menu closes";
    // The disabled "open" shows as open(off) and the separator as "|".
    EXPECT_EQ(host.calls, (std::vector<std::string>{"popup-menu 40,70 preview open(off) | copy"}));
    host.choose("copy");
    host.choose({});
    EXPECT_EQ(answers, (std::vector<std::string>{R"("copy")", "null"}));

    struct Case {
        nlohmann::json items;
        std::string answer;
    } refused[] = {
        {nlohmann::json::array(), R"(reject "invalid pop-up menu: expected a list of items")"},
        {nlohmann::json::parse(R"([{"text": "Open"}])"), R"(reject "invalid pop-up menu: `id` is missing")"},
        {nlohmann::json::parse(R"([{"id": "open", "text": "Open", "enabled": "yes"}])"),
         R"(reject "invalid pop-up menu: `enabled` must be a boolean")"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.items.dump());
        // Each of these rejects immediately, before any menu is shown.
        EXPECT_EQ(call(table, host, "shell:menu.popup", {{"x", 1}, {"y", 2}, {"items", r.items}}).text(), r.answer);
    }

    // A right-to-left page's menu opens leftwards from its point; a direction of another type is refused.
    host.calls.clear();
    // "rtl" true defers like the left-to-right menu, and the host sees 600,70 rtl. The string
    // "yes" on the next call is refused before the host is asked, so calls ends up holding one
    // line.
    EXPECT_EQ(call(table, host, "shell:menu.popup", {{"x", 600}, {"y", 70}, {"rtl", true}, {"items", items}}).text(),
              "(later)");
    EXPECT_EQ(call(table, host, "shell:menu.popup", {{"x", 600}, {"y", 70}, {"rtl", "yes"}, {"items", items}}).text(),
              R"(reject "invalid args `rtl` for command `shell:menu.popup`: expected a boolean")");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"popup-menu 600,70 rtl preview open(off) | copy"}));
}

// set_as_app_menu reads the whole description and hands it to the host. shell:menu.popup without
// "items" opens that application menu and answers null at once, not later.
TEST(BuiltinTable, TheApplicationMenuIsReadWhole) {
    BuiltinTable table;
    FakeHost host;
    const auto menu = nlohmann::json::parse(R"({"menus": [
        {"text": "Korimel", "items": [{"id": "about", "text": "About Korimel"}, {"separator": true}, {"role": "quit", "text": "Quit Korimel"}]},
        {"text": "File", "items": [{"id": "new-session", "text": "New Session", "accelerator": "CmdOrCtrl+N"}, {"role": "close_window"}]},
        {"text": "Edit", "items": [{"role": "undo"}, {"role": "redo"}, {"separator": true}, {"role": "cut"}, {"role": "copy"}, {"role": "paste"}, {"role": "select_all"}]}
    ]})");
    EXPECT_EQ(call(table, host, "shell:menu.set_as_app_menu", menu).text(), "ok null");
    EXPECT_EQ(call(table, host, "shell:menu.popup", {{"x", 12}, {"y", 36}}).text(), "ok null");
    EXPECT_EQ(call(table, host, "shell:menu.popup", {{"x", 628}, {"y", 36}, {"rtl", true}}).text(), "ok null");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"menu 3", "popup 12,36", "popup 628,36 rtl"}));

    auto parsed = parse_app_menu(menu);
    ASSERT_TRUE(parsed) << parsed.error();
    // Index 1 is the File menu, and its first item is the New Session action.
    const auto& action = std::get<MenuAction>((*parsed)[1].items[0]);
    EXPECT_EQ(action.id, "new-session");
    // CmdOrCtrl+N comes out in GTK form as <Primary>n.
    EXPECT_EQ(action.accelerator, "<Primary>n");
    EXPECT_EQ(std::get<MenuRoleItem>((*parsed)[0].items[2]).text, "Quit Korimel");

    // A faulty description changes nothing: the last menu stays.
    struct Case {
        std::string_view json, reason;
    } refused[] = {
        {R"([])", "invalid menu: expected { menus: [...] }"},
        {R"({"menus": [{"text": "File"}]})", "invalid menu: menu `File` has no items"},
        {R"({"menus": [{"text": "File", "items": [{"text": "New"}]}]})", "invalid menu: `id` is missing"},
        {R"({"menus": [{"text": "File", "items": [{"role": "format_disk"}]}]})",
         "invalid menu: unknown role `format_disk`"},
        {R"({"menus": [{"text": "File", "items": [{"id": "a", "text": "A", "accelerator": "Hyper+A"}]}]})",
         "invalid menu: unknown modifier in `Hyper+A`"},
        {R"({"menus": [{"text": 3, "items": []}]})", "invalid menu: `text` must be a string"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.json);
        host.calls.clear();
        // Each faulty description is rejected and, as calls stays empty afterwards, the host never
        // gets a new menu.
        EXPECT_EQ(call(table, host, "shell:menu.set_as_app_menu", nlohmann::json::parse(c.json)).text(),
                  "reject " + nlohmann::json(std::string(c.reason)).dump());
        EXPECT_TRUE(host.calls.empty());
    }
}

// CmdOrCtrl and CommandOrControl become <Primary>, Ctrl becomes <Control> and modifiers keep their
// order. A letter is lowercased, punctuation gets its name ("," is comma, the second "+" in Ctrl++
// is plus), and named keys such as F4 or Escape stay as written.
TEST(BuiltinTable, AcceleratorsInGtkForm) {
    struct Case {
        std::string_view given, gtk;
    } cases[] = {
        {"CmdOrCtrl+N", "<Primary>n"}, {"CommandOrControl+,", "<Primary>comma"},
        {"CmdOrCtrl+1", "<Primary>1"}, {"CmdOrCtrl+Shift+Z", "<Primary><Shift>z"},
        {"Alt+F4", "<Alt>F4"},         {"F11", "F11"},
        {"Ctrl++", "<Control>plus"},   {"CmdOrCtrl+Escape", "<Primary>Escape"},
    };
    // value_or turns a refusal into the word "refused", so a failure prints a readable mismatch.
    for (const auto& c : cases) EXPECT_EQ(gtk_accelerator(c.given).value_or("refused"), c.gtk) << c.given;
    // Refused: an empty text, a modifier with no key, a non-ASCII key and an unknown key name.
    for (std::string_view bad : {"", "CmdOrCtrl+", "Ctrl+Ü", "Ctrl+F1x"}) EXPECT_FALSE(gtk_accelerator(bad)) << bad;
}

TEST(BuiltinTable, MembersOfTheWrongTypeAreRefused) {
    // Built with true so test:drop and test:channel exist and their argument checks run too.
    BuiltinTable table(true);
    FakeHost host;
    struct Case {
        std::string_view name;
        nlohmann::json args;
        std::string refusal;
    } cases[] = {
        {"shell:event.emit", {{"event", 1}}, "invalid args `event` for command `shell:event.emit`: expected a string"},
        {"shell:event.emit_to",
         {{"event", "e"}, {"target", false}},
         "invalid args `target` for command `shell:event.emit_to`: expected a string"},
        {"shell:path.join",
         {{"paths", "a/b"}},
         "invalid args `paths` for command `shell:path.join`: expected a sequence of strings"},
        {"shell:path.join",
         {{"paths", {"a", 2}}},
         "invalid args `paths` for command `shell:path.join`: expected a sequence of strings"},
        {"shell:path.normalize",
         {{"path", {{"p", 1}}}},
         "invalid args `path` for command `shell:path.normalize`: expected a string"},
        {"shell:window.set_fullscreen",
         {{"value", "yes"}},
         "invalid args `value` for command `shell:window.set_fullscreen`: expected a boolean"},
        {"shell:log.log",
         {{"level", "warn"}, {"message", "m"}},
         "invalid args `level` for command `shell:log.log`: expected an integer"},
        {"shell:log.log",
         {{"level", 4}, {"message", 4}},
         "invalid args `message` for command `shell:log.log`: expected a string"},
        {"test:drop",
         {{"paths", {nullptr}}},
         "invalid args `paths` for command `test:drop`: expected a sequence of strings"},
        {"test:channel", {{"count", "3"}}, "invalid args `count` for command `test:channel`: expected an integer"},
        {"shell:window.start_resize_dragging",
         {{"value", 3}},
         "invalid args `value` for command `shell:window.start_resize_dragging`: expected a string"},
        {"shell:window.start_resize_dragging",
         {{"value", "northeast"}},
         "invalid args `value` for command `shell:window.start_resize_dragging`: unknown edge \"northeast\""},
    };
    // Each refusal follows "invalid args `<member>` for command `<name>`:" and then the expected
    // type, or quotes the unknown edge name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto outcome = call(table, host, c.name, c.args);
        ASSERT_TRUE(outcome.answer);
        EXPECT_EQ(outcome.answer->kind, Answer::Kind::reject);
        EXPECT_EQ(outcome.answer->value, c.refusal);
    }
    // No refused call reached the window or the shell.
    EXPECT_TRUE(host.calls.empty());
}

// An emit_to without a payload sends null, and set_fullscreen with no value unfullscreens. A
// test:drop of two paths records "dragging 2", "dragging 0", "dropped 2", while an empty list
// records only "dragging 0".
TEST(BuiltinTable, OperationsReachTheWindowAndTheShell) {
    BuiltinTable table(true);
    FakeHost host;
    call(table, host, "shell:event.emit", {{"event", "theme-changed"}, {"payload", {{"dark", true}}}});
    call(table, host, "shell:event.emit_to", {{"event", "ping"}, {"target", "quick-pane"}});
    call(table, host, "shell:window.set_fullscreen", {{"value", true}});
    call(table, host, "shell:window.set_fullscreen", nlohmann::json::object());
    call(table, host, "shell:window_state.restore_state", nlohmann::json::object());
    call(table, host, "shell:window.start_resize_dragging", {{"value", "south-west"}});
    call(table, host, "shell:window.start_resize_dragging", {{"value", "north"}});
    call(table, host, "test:drop", {{"paths", {"/a.png", "/b.png"}}});
    call(table, host, "test:drop", {{"paths", nlohmann::json::array()}});
    std::vector<std::string> expected = {
        R"(emit_all theme-changed {"dark":true})",
        "emit_to quick-pane ping null",
        "do " + std::to_string(static_cast<int>(WindowAction::fullscreen)),
        "do " + std::to_string(static_cast<int>(WindowAction::unfullscreen)),
        "restore",
        "resize " + std::to_string(static_cast<int>(ResizeEdge::south_west)),
        "resize " + std::to_string(static_cast<int>(ResizeEdge::north)),
        "dragging 2",
        "dragging 0",
        "dropped 2",
        "dragging 0",
    };
    EXPECT_EQ(host.calls, expected);
}

// The test operations must be absent from a default table and from the built-in grants. A
// GrantTable built from a table with them grants them to main and not to quick-pane.
TEST(BuiltinTable, TestOperationsExistOnlyWithTheFlagAndOnlyForMain) {
    for (std::string_view name : {"test:drop", "test:channel"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(BuiltinTable(false).find(name), nullptr);
        ASSERT_NE(BuiltinTable(true).find(name), nullptr);
        EXPECT_FALSE(GrantTable::built_in().allows("main", name));
        GrantTable with_hooks{BuiltinTable(true)};
        EXPECT_TRUE(with_hooks.allows("main", name));
        EXPECT_FALSE(with_hooks.allows("quick-pane", name));
    }
}

// Every operation has a unique name, a handler and some window. Every name granted to main or
// quick-pane is in the table, and a window the grants do not know gets nothing.
TEST(BuiltinTable, OnlyOperationsOfTheTableAreGranted) {
    BuiltinTable table(true);
    GrantTable grants(table);
    std::set<std::string_view> names;
    for (const auto& operation : table.operations()) {
        SCOPED_TRACE(operation.name);
        // insert reports false for its second element when the name was already present.
        EXPECT_TRUE(names.insert(operation.name).second) << "listed twice";
        EXPECT_NE(operation.handler, nullptr);
        EXPECT_NE(operation.windows, kNoWindow);
    }
    for (std::string_view window : {"main", "quick-pane"}) {
        for (const auto& name : grants.granted(window)) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(names.contains(name));
        }
    }
    EXPECT_TRUE(grants.granted("other").empty());
}

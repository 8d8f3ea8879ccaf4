/*
 * Tests application preferences: the exact bytes of the file, a reader that accepts an object with
 * fields in any order or a positional array, the reader's refusals, and the load and save commands
 * against a temporary data folder. Further tests put unreadable things in place of
 * preferences.json, including oversized files and links, and check that the load reports a read
 * error while the startup shortcut falls back to its default. Overlapping direct saves are checked
 * by a reader thread that rejects any torn or mixed file. The fixture's load and save run the
 * registered async command bodies on the fixture runtime.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes.hpp"
#include "korimel/preferences/preferences.hpp"
#include "platform/services.hpp"
#include "support/hostile_files.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using namespace korimel::commands;

namespace {

// Fixture: the app's data folder is a path under a fresh temp directory that does not exist until
// a command creates it.
struct PreferencesTest : ::testing::Test {
    fakes::TempDir tmp;
    std::filesystem::path data = tmp.path / "data" / "com.korimel.desktop";
    std::shared_ptr<fakes::App> app = std::make_shared<fakes::App>(data);
    runtime::Runtime rt{1, 1};
    Context ctx{app, std::make_shared<platform::Services>(), nullptr, &rt, "main"};

    Answer load() { return fakes::run(rt, korimel::testing::async_body("load_preferences")(ctx, Args())); }
    Answer save(nlohmann::json prefs) {
        return fakes::run(rt, korimel::testing::async_body("save_preferences")(
                                  ctx, Args(nlohmann::json{{"preferences", std::move(prefs)}})));
    }
    // The one path the commands read and write.
    std::filesystem::path file() const { return data / "preferences.json"; }
};

}  // namespace

// Fields appear in a fixed order (theme, quick_pane_shortcut, language, run_notifications) with
// two-space indentation and no trailing newline. Absent optionals are written as null.
TEST(PreferencesFile, DefaultsAreWrittenByteForByte) {
    EXPECT_EQ(preferences_file_text(AppPreferences{}),
              "{\n  \"theme\": \"dark\",\n  \"quick_pane_shortcut\": null,\n  \"language\": null,\n"
              "  \"run_notifications\": true\n}");
    // Aggregate order matches the file order: theme, shortcut, language, run_notifications.
    AppPreferences p{"system", "Alt+Space", "fr", false};
    EXPECT_EQ(preferences_file_text(p),
              "{\n  \"theme\": \"system\",\n  \"quick_pane_shortcut\": \"Alt+Space\",\n  \"language\": \"fr\",\n"
              "  \"run_notifications\": false\n}");
}

TEST(PreferencesFile, ReaderAcceptsObjectsInAnyOrderAndTheArrayForm) {
    struct Case {
        const char* text;
        AppPreferences expected;
    };
    // Unknown fields such as "extra" are ignored, while missing optionals read as null and a
    // missing run_notifications reads as true. The array form takes three or four items in file
    // order, and the reader accepts an empty theme and whitespace around the text.
    const Case cases[] = {
        {R"({"theme":"blue"})", {"blue", std::nullopt, std::nullopt, true}},
        {R"({"run_notifications":false,"language":"ar","theme":"light","quick_pane_shortcut":"Ctrl+K"})",
         {"light", "Ctrl+K", "ar", false}},
        {R"({"theme":"dark","quick_pane_shortcut":null,"extra":{"any":[1,2]},"language":null})", {}},
        {R"(["light", null, "fr"])", {"light", std::nullopt, "fr", true}},
        {R"(["dark", "Alt+Space", null, false])", {"dark", "Alt+Space", std::nullopt, false}},
        {" {\"theme\":\"\"} \n", {"", std::nullopt, std::nullopt, true}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_app_preferences(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(PreferencesFile, ReaderRefusals) {
    struct Case {
        const char* text;
        const char* message_part;
    };
    // Each case checks only that the message contains the given fragment. A null where a string or
    // bool is required is refused, and array lengths 2 and 5 fall outside the accepted 3–4.
    const Case cases[] = {
        {R"({"theme":"dark","theme":"light"})", "duplicate field `theme`"},
        {R"({"quick_pane_shortcut":"Ctrl+K"})", "missing field `theme`"},
        {R"({"theme":null})", "`theme`"},
        {R"({"theme":5})", "`theme`"},
        {R"({"theme":"dark","run_notifications":null})", "`run_notifications`"},
        {R"({"theme":"dark","run_notifications":"yes"})", "`run_notifications`"},
        {R"({"theme":"dark","language":3})", "`language`"},
        {R"(["dark", null])", "invalid length 2"},
        {R"(["dark", null, null, true, 1])", "invalid length 5"},
        {R"({"theme":"dark"} x)", "parse error"},
        {R"("dark")", "expected struct AppPreferences"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_app_preferences(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_NE(parsed.error().find(c.message_part), std::string::npos) << c.text << " -> " << parsed.error();
    }
}

// A missing file answers the defaults; the data folder is created, but no preferences file is
// written.
TEST_F(PreferencesTest, NoFileAnswersDefaultsAndCreatesOnlyTheFolder) {
    auto answer = load();
    ASSERT_EQ(answer.kind, Answer::Kind::ok);
    EXPECT_EQ(answer.value.dump(),
              R"({"theme":"dark","quick_pane_shortcut":null,"language":null,"run_notifications":true})");
    EXPECT_TRUE(std::filesystem::is_directory(data));
    EXPECT_TRUE(std::filesystem::is_empty(data));
}

// The unknown field is dropped on save, and the temporary file does not remain after the rename.
TEST_F(PreferencesTest, SaveThenLoadRoundTripsAndWritesTheFileForm) {
    nlohmann::json prefs{{"theme", "light"},
                         {"quick_pane_shortcut", "Alt+Space"},
                         {"language", "fr"},
                         {"run_notifications", false},
                         {"unknown", 1}};
    ASSERT_EQ(save(prefs).kind, Answer::Kind::ok);
    EXPECT_EQ(fakes::read_file(file()),
              "{\n  \"theme\": \"light\",\n  \"quick_pane_shortcut\": \"Alt+Space\",\n  \"language\": \"fr\",\n"
              "  \"run_notifications\": false\n}");
    EXPECT_FALSE(std::filesystem::exists(data / "preferences.tmp"));
    EXPECT_EQ(load().value.dump(),
              R"({"theme":"light","quick_pane_shortcut":"Alt+Space","language":"fr","run_notifications":false})");
}

// The reader passes any theme through, but a save accepts only the three lowercase names. "Dark",
// "SYSTEM" and the empty string are refused, and the file on disk stays byte-for-byte the same,
// "other" field included.
TEST_F(PreferencesTest, ThemeIsCheckedOnlyWhenSaving) {
    std::filesystem::create_directories(data);
    fakes::write_file(file(), R"({"theme":"blue","other":[1]})");
    auto loaded = load();
    ASSERT_EQ(loaded.kind, Answer::Kind::ok);
    EXPECT_EQ(loaded.value["theme"], "blue");
    for (const char* theme : {"blue", "Dark", "SYSTEM", ""}) {
        auto answer = save({{"theme", theme}});
        EXPECT_EQ(answer.kind, Answer::Kind::error) << theme;
        EXPECT_EQ(answer.value, "Invalid theme: must be 'light', 'dark', or 'system'") << theme;
    }
    EXPECT_EQ(fakes::read_file(file()), R"({"theme":"blue","other":[1]})");
}

// A file missing theme is answered and logged with different prefixes, and the load never rewrites
// it.
TEST_F(PreferencesTest, DamagedFilesAnswerTheirTextsAndStayUnchanged) {
    std::filesystem::create_directories(data);
    fakes::write_file(file(), R"({"quick_pane_shortcut":"Ctrl+K"})");
    fakes::LogRecord log;
    auto answer = load();
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.value, "Failed to parse preferences: missing field `theme`");
    EXPECT_TRUE(log.has("[error] Failed to parse preferences JSON: missing field `theme`"));
    EXPECT_EQ(fakes::read_file(file()), R"({"quick_pane_shortcut":"Ctrl+K"})");

    // The 0xFF byte makes the text invalid UTF-8. This is reported as a failure to read the file,
    // not as a parse error.
    fakes::write_file(file(), "{\"theme\":\"d\xff\"}");
    answer = load();
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("Failed to read preferences file: ")) << answer.value;
}

// Whatever lies in place of the file, the start registers the default shortcut and the page is
// told the file could not be read (so it never saves over it); the thing itself stays.
TEST_F(PreferencesTest, AnythingButASmallFileOfOurOwnReadsAsUnreadable) {
    // A valid preferences file elsewhere, used below as the target of a link.
    std::filesystem::create_directories(data);
    fakes::write_file(data / "elsewhere.json", R"({"theme":"light","quick_pane_shortcut":"Alt+Space"})");
    auto check = [&](const char* label) {
        SCOPED_TRACE(label);
        // answer_within returns empty when the call does not come back in time, which covers
        // entries that could block a read.
        auto shortcut = korimel::testing::answer_within([&] { return startup_quick_pane_shortcut(*app); }, {file()});
        ASSERT_TRUE(shortcut) << "the start did not come back";
        // Every unreadable case falls back to the default shortcut.
        EXPECT_EQ(*shortcut, "CommandOrControl+Shift+.");
        auto answer = korimel::testing::answer_within([&] { return load(); }, {file()});
        ASSERT_TRUE(answer) << "the load did not come back";
        EXPECT_EQ(answer->kind, Answer::Kind::error);
        EXPECT_TRUE(answer->value.get<std::string>().starts_with("Failed to read preferences file: ")) << answer->value;
        // symlink_status sees the entry itself, so a link counts as still present whatever it
        // points to.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file())));
        // Removed before the next case is made in the same place.
        std::filesystem::remove_all(file());
    };
    for (const auto& c : korimel::testing::hostile_files()) {
        korimel::testing::make_hostile(file(), c.kind);
        check(c.label);
    }
    // Even a link to a valid preferences file reads as unreadable.
    std::filesystem::create_symlink(data / "elsewhere.json", file());
    check("a link to a preferences file");
    // Valid JSON followed by kPreferencesMaxBytes spaces, so the file is larger than the bound by
    // exactly the length of the JSON part.
    fakes::write_file(file(), R"({"theme":"dark"})" + std::string(kPreferencesMaxBytes, ' '));
    check("past the bound");
}

// A missing data folder fails the load, and a folder that cannot be created (under a regular file)
// fails the save, each with its own prefix.
TEST_F(PreferencesTest, NoDataFolderAnswersTheShellText) {
    ctx.app = std::make_shared<fakes::App>(std::nullopt);
    auto answer = load();
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("Failed to get app data directory: "));
    fakes::write_file(tmp.path / "blocker", "");
    ctx.app = std::make_shared<fakes::App>(tmp.path / "blocker" / "sub");
    answer = save({{"theme", "dark"}});
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("Failed to create app data directory: ")) << answer.value;
}

// The rename onto a non-empty folder fails after the temporary file was written, and the save must
// remove that temporary file.
TEST_F(PreferencesTest, RenameFailureRemovesTheTemporaryFile) {
    // A folder in the file's place makes the rename fail after the write succeeded.
    std::filesystem::create_directories(file() / "occupied");
    auto answer = save({{"theme", "dark"}});
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("Failed to finalize preferences file: ")) << answer.value;
    EXPECT_FALSE(std::filesystem::exists(data / "preferences.tmp"));
}

// Overlapping saves used to share "preferences.tmp" without a lock: a writer could rename the
// file while another was still writing into it, leaving a mixture or a torn file behind.
TEST_F(PreferencesTest, OverlappingSavesNeverLeaveATornFile) {
    // Four versions whose language strings differ in length (200000 to 350000 characters) and
    // letter ('a' to 'd'), so any mixture of two versions matches none of them.
    std::filesystem::create_directories(data);
    std::vector<AppPreferences> versions;
    for (int i = 0; i < 4; ++i)
        versions.push_back({"dark", std::nullopt, std::string(200000 + i * 50000, static_cast<char>('a' + i)), true});
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            auto text = fakes::read_file(file());
            // An empty read means the file is not there yet, which is not a tear.
            if (text.empty()) continue;
            auto parsed = parse_app_preferences(text);
            // Anything that fails to parse or is not one of the four versions counts as torn.
            if (!parsed || std::find(versions.begin(), versions.end(), *parsed) == versions.end()) ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (const auto& v : versions)
        writers.emplace_back([&, v] {
            // Calls save_preferences_file directly, without the runtime, from four threads, 15
            // times each. A failed ASSERT only returns from this thread's lambda.
            for (int n = 0; n < 15; ++n) ASSERT_TRUE(save_preferences_file(file(), v));
        });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    auto last = parse_app_preferences(fakes::read_file(file()));
    ASSERT_TRUE(last);
    // Whichever writer finished last, the final file is one complete version.
    EXPECT_NE(std::find(versions.begin(), versions.end(), *last), versions.end());
}

// With no file, an unparsable file (logged as a warning), a null shortcut, or a failed data-folder
// lookup, the default is returned. An empty string is a real saved value and comes back as the
// empty string.
TEST_F(PreferencesTest, StartupShortcutFallsBackToTheDefault) {
    EXPECT_EQ(startup_quick_pane_shortcut(*app), "CommandOrControl+Shift+.");  // no file
    fakes::write_file(file(), "not json");
    fakes::LogRecord log;
    EXPECT_EQ(startup_quick_pane_shortcut(*app), "CommandOrControl+Shift+.");
    EXPECT_TRUE(log.has("[warning] Failed to parse preferences: "));
    fakes::write_file(file(), R"({"theme":"dark","quick_pane_shortcut":null})");
    EXPECT_EQ(startup_quick_pane_shortcut(*app), "CommandOrControl+Shift+.");
    fakes::write_file(file(), R"({"theme":"dark","quick_pane_shortcut":""})");
    EXPECT_EQ(startup_quick_pane_shortcut(*app), "");
    fakes::write_file(file(), R"({"theme":"dark","quick_pane_shortcut":"Alt+Space"})");
    EXPECT_EQ(startup_quick_pane_shortcut(*app), "Alt+Space");
    EXPECT_EQ(startup_quick_pane_shortcut(std::unexpected(std::string("no folder"))), "CommandOrControl+Shift+.");
}

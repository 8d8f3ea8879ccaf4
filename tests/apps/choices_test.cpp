// Locating, choosing and enabling applications through the commands: what the helper answers,
// what is saved to "workspaces.json", and what is refused.
#include "korimel/apps/choices.hpp"
#include "support.hpp"
#include "workspaces/fixture.hpp"

namespace korimel::test {
namespace {

using nlohmann::json;

// Adds to the apps fixture a way to plant program files under the fixture root and to read back
// what the commands saved.
class AppChoices : public AppsTest {
protected:
    // An executable file standing for an installed program.
    std::filesystem::path program(const std::string& relative) {
        const auto file = folder.root / relative;
        std::filesystem::create_directories(file.parent_path());
        // A shell script that prints a version line when run.
        std::ofstream(file) << "#!/bin/sh\necho 'Blender 4.1.0'\n";
        // owner_all gives read, write and execute to the owner only, replacing the permissions the
        // file was created with.
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }
    json saved() const {
        // Null stands for nothing saved, which later tests check with is_null after answers that
        // must not write.
        if (!std::filesystem::exists(ko->workspaces_path)) return nullptr;
        return json::parse(korimel::testing::read_file(ko->workspaces_path));
    }
};

// "Maya" is not one of the ids the other tests use (they use lower case), and each of the four
// commands must refuse it as a validation error.
TEST_F(AppChoices, EveryCommandRefusesAnUnknownIdBeforeAnyDialogOrHelper) {
    for (const auto& [name, args] :
         std::vector<std::pair<std::string, json>>{{"apps_locate", {{"id", "Maya"}}},
                                                   {"apps_choose", {{"id", "Maya"}, {"executable", nullptr}}},
                                                   {"apps_set_enabled", {{"id", "Maya"}, {"enabled", false}}},
                                                   {"apps_test", {{"id", "Maya"}, {"onStage", 1}}}}) {
        SCOPED_TRACE(name);
        auto answer = call(name, args);
        ASSERT_EQ(answer.kind, Kind::error);
        EXPECT_EQ(answer.value["kind"], "validation");
        EXPECT_EQ(answer.value["message"], "Unknown application.");
    }
    // The refusal comes before any effect: no picker dialog was shown and no helper was started.
    EXPECT_TRUE(picker->calls().empty());
    EXPECT_EQ(helper_starts(), 0);
}

TEST_F(AppChoices, LocateCancelledStartsNoHelper) {
    // A nullopt answer plays a user closing the picker without a choice.
    picker->answer(std::nullopt);
    auto answer = call("apps_locate", {{"id", "blender"}});
    ASSERT_EQ(answer.kind, Kind::ok);
    // A cancelled locate is not an error: the answer is ok with a null value.
    EXPECT_TRUE(answer.value.is_null());
    ASSERT_EQ(picker->calls().size(), 1u);
    EXPECT_EQ(picker->calls()[0].title, "Locate the app");
    EXPECT_EQ(picker->calls()[0].mode, platform::PickMode::folders);
    EXPECT_EQ(helper_starts(), 0);
}

TEST_F(AppChoices, LocateSavesWhatTheHelperFoundAndTurnsTheAppBackOn) {
    const auto exe = program("opt/blender-4.1/blender");
    WorkspaceStore s;
    // Two apps are off, so the test can show that locating blender turns only blender back on.
    s.applications_off = {"blender", "nuke"};
    set_store(s);
    picker->answer(exe.parent_path());

    // No script: the stand-in checks the folder as the helper does.
    auto answer = call("apps_locate", {{"id", "blender"}});
    ASSERT_EQ(answer.kind, Kind::ok) << answer.value.dump();
    // Compared as dumped text, so the key order ok, id, install, reason is checked as well as the
    // values.
    EXPECT_EQ(answer.value.dump(), nlohmann::ordered_json({{"ok", true},
                                                           {"id", "blender"},
                                                           {"install",
                                                            {{"version", "4.1.0"},
                                                             {"executable", exe.string()},
                                                             {"location", exe.parent_path().string()},
                                                             {"source", "chosen"},
                                                             {"supported", true}}},
                                                           {"reason", nullptr}})
                                       .dump());
    const auto file = saved();
    EXPECT_EQ(file["application_paths"], json({{"blender", exe.string()}}));
    // nuke stays off; blender left the list when its locate succeeded.
    EXPECT_EQ(file["applications_off"], json({"nuke"}));
    // The helper got the folder as picked.
    EXPECT_EQ(folder.starts().back()["argv"],
              json({folder.program.string(), "apps", "--check", "blender", exe.parent_path().string()}));
}

TEST_F(AppChoices, LocateAnswersWithoutSavingWhenTheHelperRefusesOrAnswersAnotherApp) {
    const auto exe = program("opt/blender-4.1/blender");
    struct Case {
        const char* what;
        json steps;
        std::string answer;
        std::string log;
    };
    // The second case shows that only the first JSON line counts: a line for another id makes the
    // answer unreadable although a matching line follows, and the exit status with the stderr text
    // goes to the log.
    const Case cases[] = {
        {"refused",
         {{{"line", {{"ok", false}, {"id", "blender"}, {"reason", "not_this_app"}}}}},
         R"({"ok":false,"id":"blender","install":null,"reason":"not_this_app"})",
         ""},
        {"another app first, even with a right line after",
         {{{"print", "checking"}},
          {{"line",
            {{"ok", true},
             {"id", "maya"},
             {"install", {{"executable", exe}, {"location", "/"}, {"source", "chosen"}}}}}},
          {{"line",
            {{"ok", true},
             {"id", "blender"},
             {"install", {{"executable", exe}, {"location", "/"}, {"source", "chosen"}}}}}},
          {{"stderr", "odd"}}},
         R"({"ok":false,"id":"blender","install":null,"reason":"unreadable"})",
         "Checking blender gave no answer (exit Some(0)): odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        helper({{"check", c.steps}});
        picker->answer(exe.parent_path());
        auto answer = call("apps_locate", {{"id", "blender"}});
        ASSERT_EQ(answer.kind, Kind::ok);
        EXPECT_EQ(answer.value.dump(), c.answer);
        if (!c.log.empty()) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        }
        // Neither a refusal nor an unreadable answer writes workspaces.json.
        EXPECT_TRUE(saved().is_null());
    }
}

TEST_F(AppChoices, LocateWithAHelperThatCannotCheckTakesOnlyAPickedFile) {
    const auto exe = program("opt/blender-4.1/blender");
    // This helper answers only the version question, so it cannot check a folder.
    helper({{"knows", {"version"}}, {"version", {{{"line", {{"version", "1"}}}}}}});
    // With the flag false the given file becomes a chosen install with no version; with it true
    // the same path gives the unreadable result.
    EXPECT_EQ(
        check_without_answer("blender", exe.string(), false),
        (AppCheck{true, "blender", AppInstall{std::nullopt, exe.string(), exe.parent_path().string(), "chosen", true},
                  std::nullopt}));
    EXPECT_EQ(check_without_answer("blender", exe.string(), true), unreadable_check("blender"));

    picker->answer(exe.parent_path());
    auto answer = call("apps_locate", {{"id", "blender"}});
    ASSERT_EQ(answer.kind, Kind::ok);
    // The picker hands over a folder, and with no helper check the locate ends unreadable and
    // saves nothing.
    EXPECT_EQ(answer.value.dump(), R"({"ok":false,"id":"blender","install":null,"reason":"unreadable"})");
    EXPECT_TRUE(saved().is_null());
}

TEST_F(AppChoices, LocateFailsWithTheHelpersError) {
    // Only the check limit is shortened, so the sleeping helper runs into it and the command fails
    // with the executor's time-out message.
    ko->apps = std::make_shared<AppsState>(timings_with_short(&AppsTimings::check));
    helper({{"check", {{{"sleep_ms", 60000}}}}});
    picker->answer(folder.root);
    auto answer = call("apps_locate", {{"id", "nuke"}});
    ASSERT_EQ(answer.kind, Kind::error);
    EXPECT_EQ(answer.value["kind"], "executor");
    EXPECT_EQ(answer.value["message"], "Korimel Helper took too long to answer.");
}

TEST_F(AppChoices, ChooseTakesOnlyAListedInstallThatStillExists) {
    const auto exe = program("opt/blender-4.1/blender");
    const auto gone = program("opt/blender-3.6/blender");
    auto choose = [&](json executable) { return call("apps_choose", {{"id", "blender"}, {"executable", executable}}); };

    // Before apps_list has run nothing is listed, so even an existing program is refused.
    auto before = choose(exe.string());
    ASSERT_EQ(before.kind, Kind::error);
    EXPECT_EQ(before.value["message"], "Choose one of the versions Korimel found.");

    const json installs = {{{"executable", exe}, {"location", exe.parent_path()}, {"source", "standard"}},
                           {{"executable", gone}, {"location", gone.parent_path()}, {"source", "standard"}}};
    helper({{"apps", {{{"line", {{"apps", {{{"id", "blender"}, {"installs", installs}}}}}}}}}});
    ASSERT_EQ(call("apps_list").kind, Kind::ok);

    // A trailing space keeps the path from matching a listed one; no trimming happens on this
    // command.
    EXPECT_EQ(choose(exe.string() + " ").value["message"], "Choose one of the versions Korimel found.");
    EXPECT_EQ(choose(exe.string()).kind, Kind::ok);
    EXPECT_EQ(saved()["application_paths"], json({{"blender", exe.string()}}));

    // The removed install is still listed but gone from disk: refused as an executor error, and
    // the saved path stays as it was.
    std::filesystem::remove(gone);
    auto deleted = choose(gone.string());
    ASSERT_EQ(deleted.kind, Kind::error);
    EXPECT_EQ(deleted.value["kind"], "executor");
    EXPECT_EQ(deleted.value["message"], "Choose the app itself, or the folder it is installed in.");
    EXPECT_EQ(saved()["application_paths"], json({{"blender", exe.string()}}));

    // Null clears the choice, and a second null on the now empty map still succeeds.
    EXPECT_EQ(choose(nullptr).kind, Kind::ok);
    EXPECT_EQ(saved()["application_paths"], json::object());
    EXPECT_EQ(choose(nullptr).kind, Kind::ok);
}

TEST_F(AppChoices, SetEnabledTurnsAnAppOffOnceAndBackOn) {
    // Turning the same app off twice leaves one entry, not two.
    for (bool enabled : {false, false}) {
        ASSERT_EQ(call("apps_set_enabled", {{"id", "houdini"}, {"enabled", enabled}}).kind, Kind::ok);
        EXPECT_EQ(saved()["applications_off"], json({"houdini"}));
    }
    ASSERT_EQ(call("apps_set_enabled", {{"id", "houdini"}, {"enabled", true}}).kind, Kind::ok);
    // Turning it back on leaves an empty array rather than removing the key.
    EXPECT_EQ(saved()["applications_off"], json::array());
}

TEST(ApplicationPath, AGivenPathMustBeAnAbsoluteFile) {
    korimel::testing::TempDir dir;
    std::ofstream(dir / "maya") << "";
    std::filesystem::create_symlink(dir / "maya", dir / "link");
    WorkspaceStore store;
    // Surrounding whitespace is trimmed, and a link to a file is accepted and stored as the link's
    // own path.
    EXPECT_TRUE(set_application_path(store, "maya", "  " + (dir / "link").string() + "\n"));
    EXPECT_EQ(store.application_paths["maya"], (dir / "link").string());
    // A relative name, a missing file and a folder are each refused with the same message and
    // leave the earlier path in place.
    for (const std::string& bad : std::vector<std::string>{"maya", (dir / "missing").string(), dir.path().string()}) {
        auto refused = set_application_path(store, "maya", bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().message, kChooseTheAppItself);
    }
    EXPECT_EQ(store.application_paths["maya"], (dir / "link").string());
    // A blank value removes the app's entry instead of being refused.
    EXPECT_TRUE(set_application_path(store, "maya", "   "));
    EXPECT_FALSE(store.application_paths.contains("maya"));
}

}  // namespace
}  // namespace korimel::test

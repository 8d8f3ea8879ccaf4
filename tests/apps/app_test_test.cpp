// Application tests through the commands: stages on the page channel, the verdict, cancelling,
// the deadline and how the helper is stopped, and the preview read from the helper's folder.
#include <sys/stat.h>

#include <future>

#include "korimel/apps/app_test.hpp"
#include "support.hpp"
#include "workspaces/fixture.hpp"

namespace korimel::test {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

const json kNoStopBuild = {{"version", {{{"line", {{"version", "1"}, {"commands", {"apps"}}}}}}}};

class AppTests : public AppsTest {
protected:
    std::future<commands::Answer> start_test(const std::string& id, int channel) {
        return *korimel::testing::dispatch_checked(dispatcher, "apps_test", {{"id", id}, {"onStage", channel}},
                                                   commands::Context{app, services, ko, &rt, "main"});
    }
    // The fixture's patient limits lie past the hang limit: an answer that came ended on what the
    // helper did or on the one limit a test shortened.
    static commands::Answer finished(std::future<commands::Answer>& f) {
        if (!arrives(f)) return commands::Answer::reject("no answer in time");
        return f.get();
    }
    std::vector<std::string> stages(int channel) const {
        auto c = app->channel_for(channel);
        return c ? c->texts() : std::vector<std::string>{};
    }
    bool helper_noted(const std::string& key) const {
        for (const auto& e : helper_events())
            if (e.contains(key)) return true;
        return false;
    }
    void wait_for_helper(int starts) {
        ASSERT_TRUE(eventually([&] { return helper_starts() >= starts; }));
    }
    // The test helper itself, not the version query.
    int test_starts() const {
        int n = 0;
        for (const auto& e : helper_events())
            if (e.contains("started") && e["argv"].size() > 2 && e["argv"][2] == "--test") ++n;
        return n;
    }
    void script(json test, const json& build = json()) {
        json s = build.is_null() ? json::object() : build;
        s["test"] = std::move(test);
        helper(s);
    }
};

TEST_F(AppTests, ForwardsKnownStagesAndAnswersTheLastVerdict) {
    script({{{"progress", "starting_app"}},
            {{"progress", "warming_up"}},
            {{"print", "not json"}},
            {{"line", {{"event", "progress"}}}},
            {{"progress", "building_scene"}},
            {{"result", {{"ok", false}, {"reason", "crashed"}}}},
            {{"result",
              {{"ok", true}, {"version", "4.1.0"}, {"seconds", 12.34}, {"preview", true}, {"reason", "ignored"}}}}});
    auto f = start_test("blender", 7);
    auto answer = finished(f);
    ASSERT_EQ(answer.kind, Kind::ok) << answer.value.dump();
    EXPECT_EQ(stages(7), (std::vector<std::string>{"\"starting_app\"", "\"building_scene\""}));
    const std::string text = answer.value.dump();
    EXPECT_EQ(text.substr(0, text.find("\"preview\"")),
              R"({"ok":true,"id":"blender","version":"4.1.0","seconds":12.34,)");
    EXPECT_EQ(answer.value["preview"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
    EXPECT_TRUE(answer.value["reason"].is_null());
    // Over: the next test of the same application may start.
    auto again = start_test("blender", 8);
    EXPECT_EQ(finished(again).kind, Kind::ok);
}

TEST_F(AppTests, WithoutAVerdictTheExitAndTheBuildDecide) {
    struct Case {
        const char* what;
        json build;
        json steps;
        std::string reason;
        std::string log;
        std::chrono::milliseconds AppsTimings::*short_limit = nullptr;  // the wait the case runs into
    };
    const Case cases[] = {
        {"a helper that lists apps.test and fails",
         json(),
         {{{"stderr", "  it broke "}}, {{"exit", 1}}},
         "failed",
         "Testing nuke: no result (exit Some(1)): it broke"},
        {"a helper without apps.test", kNoStopBuild, {{{"exit", 1}}}, "unsupported", ""},
        {"an old helper that does not know the question",
         {{"version", {{{"line", {{"version", "1"}}}}}}},
         {{{"exit", 2}}},
         "unsupported",
         "Testing nuke: no result (exit Some(2)): "},
        {"an old helper that fails otherwise",
         {{"version", {{{"line", {{"version", "1"}}}}}}},
         {{{"exit", 1}}},
         "failed",
         ""},
        // A line that is not UTF-8 ends the reading: the helper is then given its time to exit.
        {"output that stops being text",
         json(),
         {{{"print_hex", "ff"}}, {{"sleep_ms", 60000}}},
         "failed",
         "Testing nuke: no result (exit None): ",
         &AppsTimings::exit_wait},
        // Its error stream held open by what it left behind: the text is not waited for long.
        {"a grandchild holding the error stream",
         json(),
         {{{"grandchild", 60}, {"stdout", false}}, {{"exit", 1}}},
         "failed",
         "",
         &AppsTimings::stderr_wait},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ko->apps = std::make_shared<AppsState>(c.short_limit ? timings_with_short(c.short_limit) : timings());
        script(c.steps, c.build);
        auto f = start_test("nuke", 1);
        auto answer = finished(f);
        ASSERT_EQ(answer.kind, Kind::ok) << answer.value.dump();
        EXPECT_EQ(answer.value["reason"], c.reason);
        EXPECT_TRUE(answer.value["version"].is_null());
        EXPECT_TRUE(answer.value["seconds"].is_number());
        if (!c.log.empty()) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        }
        for (int pid : grandchildren()) ::kill(pid, SIGKILL);
        std::filesystem::remove(folder.executor_dir / "helper-events.jsonl");
    }
}

TEST_F(AppTests, CancelStopsTheHelperAsItsBuildSays) {
    struct Case {
        const char* what;
        json build;
        bool stop_line;  // asked with "stop" rather than TERM
    };
    const Case cases[] = {{"a helper that understands stop", json(), true},
                          {"a helper that does not", kNoStopBuild, false}};
    int channel = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ko->apps = std::make_shared<AppsState>(timings());
        std::filesystem::remove(folder.executor_dir / "helper-events.jsonl");
        script({{{"grandchild", 60}}, {{"progress", "starting_app"}}, {{"wait_stop", 60000}}}, c.build);
        auto f = start_test("houdini", ++channel);
        ASSERT_TRUE(eventually([&] { return stages(channel).size() == 1; }));
        EXPECT_EQ(call("apps_test_cancel", {{"id", "houdini"}}).kind, Kind::ok);
        auto answer = finished(f);
        ASSERT_EQ(answer.kind, Kind::ok);
        EXPECT_EQ(answer.value["reason"], "cancelled");
        EXPECT_TRUE(answer.value["preview"].is_null());
        EXPECT_EQ(helper_noted("stopped"), c.stop_line);
        // The helper itself got TERM only when it could not be asked to stop.
        int helper_pid = 0;
        for (const auto& e : helper_events())
            if (e.contains("started") && e["argv"].size() > 2 && e["argv"][2] == "--test") helper_pid = e["started"];
        bool termed = false;
        for (const auto& e : helper_events())
            termed = termed || (e.value("signal", "") == "TERM" && e["pid"] == helper_pid);
        EXPECT_EQ(termed, !c.stop_line);
        ASSERT_EQ(grandchildren().size(), 1u);
        EXPECT_TRUE(eventually([&] { return !process_runs(grandchildren()[0]); }));
    }
    // Cancelling when nothing runs changes nothing.
    EXPECT_EQ(call("apps_test_cancel", {{"id", "houdini"}}).kind, Kind::ok);
}

TEST_F(AppTests, ACancelBeforeAnyLineStillStartsAndStopsTheHelper) {
    // The version query is slow, so the cancel arrives before the test helper starts.
    helper({{"version", {{{"sleep_ms", 400}}, {{"answer", true}}}}, {"test", {{{"wait_stop", 60000}}}}});
    auto f = start_test("maya", 1);
    wait_for_helper(1);
    call("apps_test_cancel", {{"id", "maya"}});
    auto answer = finished(f);
    ASSERT_EQ(answer.kind, Kind::ok);
    const std::string start = R"({"ok":false,"id":"maya","version":null,"seconds":)";
    EXPECT_EQ(answer.value.dump().substr(0, start.size()), start);
    EXPECT_EQ(answer.value["reason"], "cancelled");
    EXPECT_EQ(test_starts(), 1);
    EXPECT_TRUE(helper_noted("stopped"));
}

TEST_F(AppTests, OneTestPerAppAndAnOldTestNeverRemovesANewerOne) {
    // TERM is ignored: a cancelled test keeps stopping its helper for the whole grace.
    ko->apps = std::make_shared<AppsState>(timings_with_short(&AppsTimings::stop_wait));
    script({{{"ignore_term", true}}, {{"progress", "starting_app"}}, {{"sleep_ms", 60000}}}, kNoStopBuild);
    auto first = start_test("blender", 1);
    ASSERT_TRUE(eventually([&] { return stages(1).size() == 1; }));
    auto refused = call("apps_test", {{"id", "blender"}, {"onStage", 2}});
    ASSERT_EQ(refused.kind, Kind::error);
    EXPECT_EQ(refused.value["kind"], "executor");
    EXPECT_EQ(refused.value["message"], "This app is already being tested.");

    // The first is cancelled and still stopping when the second registers.
    call("apps_test_cancel", {{"id", "blender"}});
    auto second = start_test("blender", 3);
    ASSERT_TRUE(eventually([&] { return stages(3).size() == 1; }));
    EXPECT_EQ(finished(first).value["reason"], "cancelled");

    // The second still owns its entry: a third is refused, and the second can be cancelled.
    EXPECT_EQ(call("apps_test", {{"id", "blender"}, {"onStage", 4}}).value["message"],
              "This app is already being tested.");
    call("apps_test_cancel", {{"id", "blender"}});
    EXPECT_EQ(finished(second).value["reason"], "cancelled");
}

TEST_F(AppTests, AVerdictWithTheOutputHeldOpenPastTheDeadlineTimesOut) {
    // The control: the same verdict from a helper that then exits, answered as it ends. The
    // deadline lies well past that on this machine now, so the helper gave its verdict and
    // started its grandchild before the deadline ran out, however loaded the machine.
    script({{{"result", {{"ok", true}, {"version", "1"}}}}});
    const auto control_started = std::chrono::steady_clock::now();
    auto control = start_test("unreal", 2);
    ASSERT_EQ(finished(control).value["ok"], true);
    const auto control_time =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - control_started);
    auto timings = timings_with_short(&AppsTimings::test_deadline);
    timings.test_deadline = std::max(timings.test_deadline, 4 * control_time);
    ko->apps = std::make_shared<AppsState>(timings);

    script({{{"result", {{"ok", true}, {"version", "1"}}}}, {{"grandchild", 60}}});
    auto f = start_test("unreal", 1);
    auto answer = finished(f);
    ASSERT_EQ(answer.kind, Kind::ok);
    EXPECT_EQ(answer.value["reason"], "timed_out");
    EXPECT_TRUE(answer.value["version"].is_null());
    // Rounded to a tenth.
    const double seconds = answer.value["seconds"];
    EXPECT_GE(seconds + 0.05, std::chrono::duration<double>(timings.test_deadline).count());
    ASSERT_EQ(grandchildren().size(), 1u);
    EXPECT_TRUE(eventually([&] { return !process_runs(grandchildren()[0]); }));
}

TEST(AppTestResult, SecondsAreRoundedToOneDecimalHalvesAwayFromZero) {
    EXPECT_DOUBLE_EQ(round_test_seconds(12.34), 12.3);
    EXPECT_DOUBLE_EQ(round_test_seconds(12.36), 12.4);
    EXPECT_DOUBLE_EQ(round_test_seconds(0.04), 0.0);
    EXPECT_DOUBLE_EQ(round_test_seconds(0.25), 0.3);
    EXPECT_EQ(app_test_result_from_raw("maya", RawResult{.ok = false}).reason, std::optional<std::string>("failed"));
    EXPECT_EQ(app_test_result_from_raw("maya", RawResult{.ok = true, .reason = "x"}).reason, std::nullopt);
}

class TestPreview : public ::testing::Test {
protected:
    void SetUp() override { ::mkdir(previews.c_str(), 0700); }
    std::string file(const std::string& name, std::size_t size) {
        std::ofstream(previews / name, std::ios::binary) << std::string(size, 'p');
        return (previews / name).string();
    }
    korimel::testing::TempDir dir;
    std::filesystem::path previews = dir / "korimel-app-test-previews";
};

TEST_F(TestPreview, ReadsOnlyTheAppsFileFromAPrivateFolderUpToEightMiB) {
    const auto at_limit = file("maya.png", 8'388'608);
    auto url = read_test_preview(at_limit, "maya");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->size(), std::string("data:image/png;base64,").size() + 8'388'608 / 3 * 4 + 4);
    EXPECT_FALSE(read_test_preview(file("nuke.png", 8'388'609), "nuke"));

    file("blender.png", 10);
    std::filesystem::create_symlink(at_limit, previews / "houdini.png");
    const std::filesystem::path other = dir / "other";
    std::filesystem::create_directories(other);
    std::ofstream(other / "maya.png") << "p";
    struct Case {
        const char* what;
        std::string path;
        std::string id;
    };
    const Case refused[] = {
        {"relative", "korimel-app-test-previews/blender.png", "blender"},
        {"another app's file", (previews / "blender.png").string(), "maya2"},
        {"a folder of another name", (other / "maya.png").string(), "maya"},
        {"a link planted in the folder", (previews / "houdini.png").string(), "houdini"},
    };
    for (const auto& c : refused) EXPECT_FALSE(read_test_preview(c.path, c.id)) << c.what;

    // A folder others can write in: anybody could have put the file there.
    ::chmod(previews.c_str(), 0777);
    EXPECT_FALSE(read_test_preview((previews / "blender.png").string(), "blender"));
    ::chmod(previews.c_str(), 0700);
    EXPECT_TRUE(read_test_preview((previews / "blender.png").string(), "blender"));
}

}  // namespace
}  // namespace korimel::test

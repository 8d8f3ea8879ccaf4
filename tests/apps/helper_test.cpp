// The helper process layer with the stand-in helper: output caps, decoding, exit codes, time
// limits that end the whole process group, and the base environment.
#include <chrono>

#include "korimel/apps/helper.hpp"
#include "platform/process.hpp"
#include "support.hpp"

namespace korimel::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class HelperLayer : public AppsTest {
protected:
    HelperCommand version_command() {
        auto command = helper_command(*ko, {"--version"}, WorkspaceStore{});
        EXPECT_TRUE(command);
        return *command;
    }
    Result<HelperOutput> ask(milliseconds limit = patient_apps_timings().version) {
        return run(run_helper_request(limit, version_command()));
    }
};

TEST_F(HelperLayer, KeepsTheCappedDecodedOutputAndHowTheHelperEnded) {
    struct Case {
        const char* what;
        nlohmann::json steps;
        std::size_t stdout_size;
        std::size_t stderr_size;
        std::optional<int> exit_code;
        const char* stdout_text;
    };
    const Case cases[] = {
        {"5 MiB of output keeps the first 4 MiB",
         {{{"stdout_bytes", 5 * 1024 * 1024}}},
         4'194'304,
         0,
         std::nullopt,
         nullptr},
        {"exactly 4 MiB is kept whole", {{{"stdout_bytes", 4'194'304}}}, 4'194'304, 0, 0, nullptr},
        {"100 KiB of errors keeps the first 64 KiB", {{{"stderr_bytes", 100'000}}}, 0, 65'536, std::nullopt, nullptr},
        {"invalid UTF-8 becomes U+FFFD",
         {{{"print_hex", "ff41"}}},
         5,
         0,
         0,
         "\xEF\xBF\xBD"
         "A\n"},
        {"exit(2)", {{{"exit", 2}}}, 0, 0, 2, ""},
        {"ended by a signal", {{{"kill_self", "KILL"}}}, 0, 0, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        helper({{"version", c.steps}});
        auto output = ask();
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_EQ(output->stdout_text.size(), c.stdout_size);
        EXPECT_EQ(output->stderr_text.size(), c.stderr_size);
        if (c.stdout_text) {
            EXPECT_EQ(output->stdout_text, c.stdout_text);
        }
        // A helper cut off mid-write may end either way (its write fails or the pipe's signal
        // ends it); the rest must hold.
        if (!c.exit_code && (c.stdout_size == 4'194'304 || c.stderr_size == 65'536)) continue;
        EXPECT_EQ(output->exit_code, c.exit_code);
    }
}

TEST_F(HelperLayer, TheLimitEndsTheHelperAndEverythingItStarted) {
    struct Case {
        const char* what;
        nlohmann::json steps;
    };
    // What the helper and its grandchild hold lasts past the hang limit: only the limit ends it.
    const int hold = beyond_hang_limit_seconds();
    const int hold_ms = hold * 1000;
    const Case cases[] = {
        {"a helper that sleeps", {{{"grandchild", hold}}, {{"sleep_ms", hold_ms}}}},
        {"a helper that ignores TERM",
         {{{"ignore_term", true}}, {{"grandchild", hold}, {"ignore_term", true}}, {{"sleep_ms", hold_ms}}}},
        // The helper answered and exited, but its child holds the output open: the answer
        // cannot be known complete, and the wait must not outlast the limit.
        {"a grandchild holding standard output", {{{"answer", true}}, {{"grandchild", hold}}}},
        // Out of the helper's group: a session of its own, a daemon's orphan.
        {"a grandchild in a session of its own",
         {{{"grandchild", hold}, {"leave", "setsid"}}, {{"sleep_ms", hold_ms}}}},
        {"an orphan holding standard output", {{{"answer", true}}, {{"grandchild", hold}, {"leave", "double_fork"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Well past the time a helper that answers at once takes on this machine now (the
        // control), so the helper started its grandchild before the limit, however loaded.
        helper({{"version", {{{"answer", true}}}}});
        const auto control_started = Clock::now();
        ASSERT_TRUE(ask());
        const auto control_time = std::chrono::duration_cast<milliseconds>(Clock::now() - control_started);
        const milliseconds limit = std::max(milliseconds(2500), 4 * control_time);
        std::filesystem::remove(folder.executor_dir / "helper-events.jsonl");
        helper({{"version", c.steps}});
        const auto started = Clock::now();
        auto output = ask(limit);
        const auto spent = Clock::now() - started;
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().kind, ErrorKind::executor);
        EXPECT_EQ(output.error().message, "Korimel Helper took too long to answer.");
        EXPECT_GE(spent, limit);
        // Killed when the limit ran out, not waited for.
        EXPECT_LT(spent, korimel::testing::hang_limit());
        ASSERT_EQ(grandchildren().size(), 1u);
        EXPECT_TRUE(eventually([&] { return !process_runs(grandchildren()[0]); }));
        // KILL at once: the helper never saw a TERM.
        for (const auto& e : helper_events()) EXPECT_FALSE(e.contains("signal")) << e.dump();
    }
}

asio::awaitable<std::shared_ptr<platform::ChildProcess>> start(HelperCommand command) {
    auto child = start_helper(co_await asio::this_coro::executor, command, false);
    EXPECT_TRUE(child);
    co_return child ? *child : nullptr;
}

asio::awaitable<milliseconds> end_with_grace(std::shared_ptr<platform::ChildProcess> child, milliseconds grace) {
    const auto started = Clock::now();
    co_await end_process_tree(child, grace);
    const auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    EXPECT_TRUE(child->exited());
    // Already collected: nothing more happens.
    co_await end_process_tree(child, grace);
    co_return spent;
}

TEST_F(HelperLayer, AGraceTermsTheGroupAndKillsOnlyWhatOutlivesIt) {
    // Exits on TERM: no KILL, and the grandchild got the TERM as well. The grace lasts past the
    // hang limit, so an end within it is the TERM's doing.
    helper({{"version", {{{"grandchild", 60}}, {{"sleep_ms", 60000}}}}});
    auto child = run(start(version_command()));
    ASSERT_TRUE(eventually([&] { return grandchildren().size() == 1; }));
    auto quick = run(end_with_grace(child, beyond_hang_limit()));
    EXPECT_LT(quick, korimel::testing::hang_limit());
    bool termed = false;
    for (const auto& e : helper_events()) termed = termed || e.value("signal", "") == "TERM";
    EXPECT_TRUE(termed);
    ASSERT_EQ(grandchildren().size(), 1u);
    EXPECT_TRUE(eventually([&] { return !process_runs(grandchildren()[0]); }));

    // Ignores TERM, and so does its grandchild: both are killed when the grace ends.
    std::filesystem::remove(folder.executor_dir / "helper-events.jsonl");
    helper(
        {{"version", {{{"ignore_term", true}}, {{"grandchild", 60}, {"ignore_term", true}}, {{"sleep_ms", 60000}}}}});
    child = run(start(version_command()));
    ASSERT_TRUE(eventually([&] { return grandchildren().size() == 1; }));
    auto slow = run(end_with_grace(child, milliseconds(800)));
    EXPECT_GE(slow, milliseconds(800));
    ASSERT_EQ(grandchildren().size(), 1u);
    EXPECT_TRUE(eventually([&] { return !process_runs(grandchildren()[0]); }));

    // Exits on TERM, but left behind a daemon that never saw the TERM: it is killed as the
    // helper's end is collected, not left running.
    std::filesystem::remove(folder.executor_dir / "helper-events.jsonl");
    helper({{"version", {{{"grandchild", 60}, {"leave", "double_fork"}}, {{"sleep_ms", 60000}}}}});
    child = run(start(version_command()));
    ASSERT_TRUE(eventually([&] { return grandchildren().size() == 1; }));
    quick = run(end_with_grace(child, beyond_hang_limit()));
    EXPECT_LT(quick, korimel::testing::hang_limit());
    EXPECT_FALSE(process_runs(grandchildren()[0]));
}

// A child that is let go without being ended (its owner failed or was cancelled) takes what it
// started with it: the whole group is killed, not the leader alone.
TEST_F(HelperLayer, AChildLetGoTakesItsGroupWithIt) {
    for (const char* leave : {"", "setsid", "double_fork"}) {
        SCOPED_TRACE(leave);
        std::filesystem::remove(folder.executor_dir / "helper-events.jsonl");
        helper({{"version", {{{"grandchild", 60}, {"leave", leave}}, {{"sleep_ms", 60000}}}}});
        auto child = run(start(version_command()));
        ASSERT_TRUE(eventually([&] { return grandchildren().size() == 1; }));
        const int helper_pid = child->pid();
        child.reset();
        EXPECT_TRUE(eventually([&] { return !process_runs(helper_pid) && !process_runs(grandchildren()[0]); }));
    }
}

TEST_F(HelperLayer, StartsInTheProgramFolderWithTheBaseEnvironmentAndSupportedAppsOnly) {
    ::setenv("KORIMEL_NOT_ALLOWED", "1", 1);
    WorkspaceStore store;
    // A hand-edited file: ids that are no application must not become variable names.
    store.application_paths = {{"blender", "/opt/blender/blender"}, {"LD_PRELOAD=/tmp/x.so #", "/x"}, {"path", "/y"}};
    store.applications_off = {"nuke", "Maya", "ld_preload"};
    auto command = helper_command(*ko, {"--version"}, store);
    ASSERT_TRUE(command);
    auto output = run(run_helper_request(patient_apps_timings().version, *command));
    ASSERT_TRUE(output);
    ::unsetenv("KORIMEL_NOT_ALLOWED");

    auto start = folder.starts().back();
    EXPECT_EQ(start["cwd"], folder.executor_dir.string());
    EXPECT_EQ(start["argv"][1], "--version");
    std::vector<std::string> names;
    for (const auto& entry : start["env"]) {
        const std::string text = entry;
        names.push_back(text.substr(0, text.find('=')));
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "PYTHONUTF8"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PYTHONDONTWRITEBYTECODE"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "KORIMEL_NOT_ALLOWED"), 0);
    std::vector<std::string> vfx;
    for (const auto& entry : start["env"])
        if (entry.get<std::string>().rfind("VFX_", 0) == 0) vfx.push_back(entry);
    EXPECT_EQ(vfx, (std::vector<std::string>{"VFX_BLENDER_EXE=/opt/blender/blender", "VFX_NUKE_OFF=1"}));
}

TEST_F(HelperLayer, AMissingProgramOrOneThatCannotStartIsNamed) {
    ko->resource_dir = folder.root / "nowhere";
    auto missing = helper_command(*ko, {"apps"}, WorkspaceStore{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, kExecutorBuildMessage);

    HelperCommand broken{folder.root / "no-such-program", {}, folder.root, {}};
    auto output = run(run_helper_request(milliseconds(1000), broken));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().message, "Korimel Helper could not start.");
}

}  // namespace
}  // namespace korimel::test

// The supervisor and the manager driving the stand-in executor, each test in its own resource
// folder, with the waits shortened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korimel/executor/approvals.hpp"
#include "korimel/executor/log.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/executor/protocol.hpp"
#include "support.hpp"

namespace korimel::test {
namespace {

using S = ExecutorState;

class Supervision : public ::testing::Test {
protected:
    void SetUp() override { log_capture(); }

    std::shared_ptr<ExecutorManager> make_manager(ExecutorTimings timings = quick_timings()) {
        manager =
            std::make_shared<ExecutorManager>(recorder.notifier(), folder.root / "session-approvals.json", timings);
        return manager;
    }
    ExecutorSnapshot start(ExecutorLaunch launch) {
        if (!manager) make_manager();
        auto started = run_on(rt, start_executor_supervisor(manager, std::move(launch), "cred-1", session,
                                                            executor_stop_epoch(*manager)));
        EXPECT_TRUE(started);
        return started.value_or(ExecutorSnapshot{});
    }
    ExecutorSnapshot start() { return start(folder.launch()); }
    void stop() { run_on(rt, stop_executor(manager)); }
    // Whether a stop answered before the hang limit; a test gives it a stop wait past that limit
    // when the stop must end without waiting it out.
    bool stops() {
        auto stopped = asio::co_spawn(rt.executor(), stop_executor(manager), asio::use_future);
        return arrives(stopped);
    }
    std::optional<ExecutorSnapshot> wait_state(S state) {
        return recorder.wait_for([&](const ExecutorSnapshot& s) { return s.state == state; });
    }
    std::vector<std::string> log_texts() {
        std::vector<std::string> out;
        for (auto& l : manager->log()->lines()) out.push_back(l.stream + ": " + l.text);
        return out;
    }
    bool log_has(const std::string& text) {
        for (auto& l : log_texts())
            if (l == text) return true;
        return false;
    }

    void TearDown() override {
        if (manager) stop();
    }

    runtime::Runtime rt{2};
    StandinFolder folder;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    Recorder recorder;
    std::shared_ptr<ExecutorManager> manager;
};

TEST_F(Supervision, HealthyStartWithExactCommandLineEnvironmentAndFirstLines) {
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("Lang", "mixed case", 1);
    ::setenv("KORIMEL_NOT_LISTED", "x", 1);
    auto launch = folder.launch();
    launch.application_paths = {{"blender", "/opt/blender/blender"}};
    launch.applications_off = {"nuke"};
    auto first = start(launch);
    EXPECT_EQ(first.workspace_id, "ws-1");
    EXPECT_EQ(first.runtime->location, folder.program.string());

    auto connected = wait_state(S::connected);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->connected_applications, std::vector<std::string>{"blender"});
    EXPECT_EQ(connected->catalog_digest, "standin-catalog-1");
    EXPECT_EQ(connected->applications.at(3).status, "OFF");  // nuke
    EXPECT_EQ(recorder.seen().front().state, S::starting);

    auto starts = folder.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["argv"],
              json({folder.program.string(), "--control-stdio", "--api-url", "http://127.0.0.1:9/api", "--user-id",
                    "user-1", "--device-id", "device-1", "--workspace-id", "ws-1", "--workspace",
                    folder.project.string(), "--approval-policy", "ask", "--script-fallback", "disabled"}));
    EXPECT_EQ(starts[0]["cwd"], folder.executor_dir.string());
    std::vector<std::string> expected_env;
    for (auto& [n, v] : inherited_environment()) expected_env.push_back(n + "=" + v);
    for (auto e : {"PYTHONUTF8=1", "PYTHONUNBUFFERED=1", "PYTHONDONTWRITEBYTECODE=1",
                   "VFX_BLENDER_EXE=/opt/blender/blender", "VFX_NUKE_OFF=1"})
        expected_env.push_back(e);
    EXPECT_EQ(starts[0]["env"], json(expected_env));
    const std::string env_text = starts[0]["env"].dump();
    EXPECT_NE(env_text.find("LANG=C.UTF-8"), std::string::npos);
    EXPECT_EQ(env_text.find("Lang="), std::string::npos);
    EXPECT_EQ(env_text.find("KORIMEL_NOT_LISTED"), std::string::npos);

    auto inputs = folder.inputs();
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], R"({"access_token":"tok-1","device_credential":"cred-1","type":"auth"})");
    EXPECT_EQ(inputs[1], R"({"session_ids":[],"type":"allow_sessions"})");
    ::unsetenv("Lang");
    ::unsetenv("KORIMEL_NOT_LISTED");

    stop();
    EXPECT_EQ(folder.inputs().back(), R"({"type":"shutdown"})");
    auto seen = recorder.seen();
    EXPECT_EQ(seen.back().state, S::stopped);
    EXPECT_EQ(seen.back().workspace_id, "ws-1");
}

TEST_F(Supervision, TokenRenewalOnRequestAndInTheBackground) {
    folder.scenario(json::array({json::array({{{"healthy", true}},
                                              {{"token_required", true}},
                                              {{"wait_input", "auth"}},
                                              {{"event", {{"event", "warning"}, {"code", "renewed"}}}}})}));
    start();
    ASSERT_TRUE(eventually([&] { return folder.inputs().size() >= 3; }));
    EXPECT_EQ(folder.inputs()[2], R"({"access_token":"tok-2","type":"auth"})");
    EXPECT_EQ(session->refreshes(), 1);

    // The session renewed by itself: the executor hears of it without asking.
    session->set("user-1", "tok-bg");
    ASSERT_TRUE(eventually([&] { return folder.inputs().size() >= 4; }));
    EXPECT_EQ(folder.inputs()[3], R"({"access_token":"tok-bg","type":"auth"})");
    // The same token again, or a signed-out session, writes nothing. Kept short: a later token
    // written would not prove it, as the supervisor reads only the session's latest state.
    session->set("user-1", "tok-bg");
    session->set("user-1", std::nullopt);
    session->set("user-1", "tok-bg");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(folder.inputs().size(), 4u);
}

TEST_F(Supervision, AnotherAccountsTokenIsNeverSent) {
    start();
    ASSERT_TRUE(wait_state(S::connected));
    session->set("user-2", "tok-of-user-2");
    auto ended = recorder.wait_for([](const ExecutorSnapshot& s) {
        return s.state == S::error && s.last_error && s.last_error->code == "signed_out";
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->last_error->message, "Your session has expired. Sign in again.");
    for (auto& line : folder.inputs()) EXPECT_EQ(line.find("tok-of-user-2"), std::string::npos) << line;
    EXPECT_EQ(folder.inputs().back(), R"({"type":"shutdown"})");

    // A restart never fetches a token for the wrong account either.
    recorder.clear();
    auto before = folder.starts().size();
    start();
    auto refused = recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == S::error; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->last_error->code, "signed_out");
    EXPECT_EQ(folder.starts().size(), before);
}

TEST_F(Supervision, NoTokenEndsTheRunSignedOut) {
    session->set("user-1", std::nullopt);
    start();
    auto s = recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == S::error; });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->last_error, (ExecutorIssue{"signed_out", "Your session has expired. Sign in again."}));
    EXPECT_TRUE(folder.starts().empty());
}

TEST_F(Supervision, RestartLadderAndGivingUp) {
    folder.scenario(json::array({json::array({{{"exit", 0}}})}));
    start();
    auto gave_up = recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == S::error; });
    ASSERT_TRUE(gave_up);
    EXPECT_EQ(gave_up->last_error, (ExecutorIssue{"executor_crashed", "The helper keeps stopping: exit code 0"}));
    EXPECT_EQ(folder.starts().size(), 6u);
    std::vector<std::string> messages;
    for (auto& s : recorder.seen())
        if (s.state == S::reconnecting && s.last_error)
            messages.push_back(std::to_string(s.restarts) + " " + s.last_error->message);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "1 The helper stopped (exit code 0). Restarting in 2s.",
                            "2 The helper stopped (exit code 0). Restarting in 5s.",
                            "3 The helper stopped (exit code 0). Restarting in 15s.",
                            "4 The helper stopped (exit code 0). Restarting in 30s.",
                            "5 The helper stopped (exit code 0). Restarting in 60s.",
                        }));
    EXPECT_EQ(gave_up->restarts, 5u);
    EXPECT_TRUE(log_has("supervisor: Executor exited with code Some(0)"));
}

TEST_F(Supervision, SignalEndRestartsAsTerminatedAndConnectedResetsRestarts) {
    folder.scenario(json::array({json::array({{{"kill_self", "KILL"}}}), json::array({{{"healthy", true}}})}));
    start();
    auto restarting = recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == S::reconnecting; });
    ASSERT_TRUE(restarting);
    EXPECT_EQ(restarting->last_error->message, "The helper stopped (terminated). Restarting in 2s.");
    auto connected = wait_state(S::connected);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->restarts, 0u);
    EXPECT_FALSE(connected->last_error);
    EXPECT_TRUE(log_has("supervisor: Executor exited with code None"));
}

TEST_F(Supervision, EndsWithoutRestartLeaveAStatusThatIsNotRunning) {
    struct Case {
        json steps;
        ExecutorIssue issue;
    };
    const Case cases[] = {
        // Exit codes 2 and 3 without a fatal event: the executor is gone, the status says so.
        {json::array({{{"healthy", true}}, {{"exit", 3}}}), {"executor_exited", "The helper stopped (exit code 3)."}},
        {json::array({{{"healthy", true}}, {{"exit", 2}}}), {"executor_exited", "The helper stopped (exit code 2)."}},
        // A fatal event, then any exit (0 included): no restart, the fatal's issue stays.
        {json::array({{{"event", {{"event", "fatal"}, {"code", "workspace_bound_elsewhere"}, {"message", "Bound."}}}},
                      {{"exit", 0}}}),
         {"workspace_bound_elsewhere", "Bound."}},
        // A fatal printed after the exit, read in the drain, still prevents the restart.
        {json::array(
             {{{"print_later",
                {{"ms", 60},
                 {"text", R"(KORIMEL_CONTROL {"event":"fatal","code":"catalog_mismatch","message":"Late."})"}}}},
              {{"exit", 1}}}),
         {"catalog_mismatch", "Late."}},
    };
    // The drain outlasts any pause of a loaded machine: what it reads is tested here, its length
    // by the drain test.
    auto timings = quick_timings();
    timings.exit_drain = std::chrono::milliseconds(10000);
    make_manager(timings);
    for (const auto& c : cases) {
        folder.scenario(json::array({c.steps}));
        std::filesystem::remove(folder.executor_dir / "run-count");
        std::filesystem::remove(folder.executor_dir / "transcript.jsonl");
        recorder.clear();
        start();
        auto ended = recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == S::error; });
        ASSERT_TRUE(ended) << c.steps.dump();
        EXPECT_EQ(ended->last_error, c.issue) << c.steps.dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(folder.starts().size(), 1u) << c.steps.dump();
        EXPECT_EQ(recorder.seen().back().state, S::error);
    }
}

TEST_F(Supervision, DrainReadsLinesThatFollowEachOtherWithinTheDrainWait) {
    // The drain wait is 200 ms in the program; here every gap is seconds away from it, so that a
    // loaded machine pausing the printer or the reader still sees each line on its side.
    auto timings = quick_timings();
    timings.exit_drain = std::chrono::milliseconds(3000);
    make_manager(timings);
    folder.scenario(json::array({json::array({
        {{"print_later",
          {{"ms", 300}, {"text", R"(KORIMEL_CONTROL {"event":"session_allowed","session_id":"drained"})"}}}},
        {{"print_later", {{"ms", 500}, {"text", "late but in time"}}}},
        {{"print_later", {{"ms", 6500}, {"text", "too late"}}}},
        {{"exit", 3}},
    })}));
    start();
    ASSERT_TRUE(wait_state(S::error));
    // The printers are the executor's group: once it is gone, every line was printed.
    const auto pid = folder.starts().back()["pid"].get<int>();
    ASSERT_TRUE(eventually([&] { return !group_alive(pid); }));
    EXPECT_TRUE(log_has("stdout: late but in time"));
    EXPECT_FALSE(log_has("stdout: too late"));
    // A session allowed during the drain is not saved.
    EXPECT_TRUE(load_session_approvals(folder.root / "session-approvals.json").empty());
}

TEST_F(Supervision, OutputThatIsNotUtf8KeepsBeingRead) {
    folder.scenario(json::array({json::array({{{"print_hex", "ff41fe"}},
                                              {{"print_raw_hex", "c3"}},
                                              {{"print", "x"}},
                                              {{"stderr", "err \xc3\xa9"}},
                                              {{"healthy", true}}})}));
    start();
    ASSERT_TRUE(wait_state(S::connected));
    EXPECT_TRUE(
        log_has("stdout: \xEF\xBF\xBD"
                "A\xEF\xBF\xBD"));
    EXPECT_TRUE(log_has("stdout: \xEF\xBF\xBDx"));
    ASSERT_TRUE(eventually([&] { return log_has("stderr: err \xc3\xa9"); }));
}

TEST_F(Supervision, ShutdownObeyedAndIgnored) {
    const std::string terminating = "Executor didn't stop in time; terminating it";
    start();
    ASSERT_TRUE(wait_state(S::connected));
    const auto before = logged_times(terminating);
    stop();
    EXPECT_EQ(logged_times(terminating), before);
    auto seen = recorder.seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 1].state, S::stopped);
    bool stopping = false;
    for (auto& s : seen) stopping |= s.state == S::stopping;
    EXPECT_TRUE(stopping);

    // What the executor started itself goes with it, once the grace after the shutdown line ran
    // out: its group, and a daemon that left the group.
    auto timings = quick_timings();
    timings.shutdown_grace = std::chrono::milliseconds(400);
    make_manager(timings);
    folder.scenario(json::array({json::array({{{"ignore_shutdown", true}},
                                              {{"ignore_term", true}},
                                              {{"spawn_child", 30}},
                                              {{"spawn_child", 30}, {"leave", "double_fork"}},
                                              {{"healthy", true}}})}));
    start();
    ASSERT_TRUE(eventually([&] { return current_executor_snapshot(*manager).state == S::connected; }));
    const auto pid = folder.starts().back()["pid"].get<int>();
    stop();
    EXPECT_EQ(logged_times(terminating), before + 1);
    EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);
    // Killed and reaped before the stop answered.
    EXPECT_TRUE(process_gone(pid));
    ASSERT_EQ(folder.children().size(), 2u);
    for (int child : folder.children()) EXPECT_TRUE(process_gone(child)) << child;
}

// An executor that obeys the shutdown line and exits leaves what it started, in its group or
// gone from it, holding its output: the stop neither waits out the grace for that output nor
// answers before every process of the tree is gone.
TEST_F(Supervision, AStopEndsWhatTheExecutorStartedAtOnce) {
    // The grace, the stop's wait and the child's hold on the output all outlast the hang limit:
    // a stop that waited on any of them does not answer in time.
    for (const char* leave : {"", "setsid", "double_fork"}) {
        SCOPED_TRACE(leave);
        make_manager();
        folder.scenario(json::array(
            {json::array({{{"spawn_child", beyond_hang_limit_seconds()}, {"leave", leave}}, {{"healthy", true}}})}));
        start();
        ASSERT_TRUE(eventually([&] { return current_executor_snapshot(*manager).state == S::connected; }));
        const auto pid = folder.starts().back()["pid"].get<int>();
        ASSERT_EQ(folder.children().size(), 1u);
        const int child = folder.children()[0];
        ASSERT_FALSE(process_gone(child));

        ASSERT_TRUE(stops());
        EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);
        EXPECT_EQ(folder.inputs().back(), R"({"type":"shutdown"})");
        EXPECT_TRUE(process_gone(pid));
        EXPECT_TRUE(process_gone(child));
        std::filesystem::remove(folder.executor_dir / "run-count");
        std::filesystem::remove(folder.executor_dir / "transcript.jsonl");
    }
}

// An executor that ends on its own takes what it started with it once its output is drained,
// a daemon that left its session included.
TEST_F(Supervision, AnExecutorThatEndsTakesWhatItStartedWithIt) {
    make_manager();
    folder.scenario(json::array({json::array({{{"spawn_child", 60}, {"leave", "double_fork"}},
                                              {{"spawn_child", 60}, {"leave", "setsid"}},
                                              {{"exit", 3}}})}));
    start();
    ASSERT_TRUE(wait_state(S::error));
    ASSERT_EQ(folder.children().size(), 2u);
    for (int child : folder.children()) EXPECT_TRUE(eventually([&] { return process_gone(child); })) << child;
}

// An executor that stops reading its input fills the pipe: neither a stop nor a line that cannot
// be written may wait on it for ever.
TEST_F(Supervision, AnExecutorThatStopsReadingIsEndedAllTheSame) {
    struct Case {
        const char* name;
        bool stop;  // else the write limit ends it
    };
    for (const Case c : {Case{"stop", true}, Case{"write limit", false}}) {
        SCOPED_TRACE(c.name);
        auto timings = quick_timings();
        // A stop that waited on the write would wait the write limit, past the hang limit.
        timings.write_limit = c.stop ? beyond_hang_limit() : std::chrono::milliseconds(300);
        timings.shutdown_grace = std::chrono::milliseconds(400);
        make_manager(timings);
        // Two answers of this size cannot both fit in a pipe nobody reads.
        const std::string id(60'000, 'r');
        folder.scenario(json::array({json::array({{{"healthy", true}},
                                                  {{"event",
                                                    {{"event", "approval_pending"},
                                                     {"request_id", id},
                                                     {"operation", "o"},
                                                     {"description", "d"},
                                                     {"arguments", "{}"},
                                                     {"expires_in", 60}}}},
                                                  {{"stop_reading_stdin", true}}}),
                                     json::array({{{"healthy", true}}})}));
        start();
        ASSERT_TRUE(eventually([&] { return current_executor_snapshot(*manager).pending_approvals.size() == 1; }));
        const auto pid = folder.starts().back()["pid"].get<int>();
        std::vector<std::future<Result<void>>> answers;
        for (int i = 0; i < 3; ++i)
            answers.push_back(
                asio::co_spawn(rt.executor(), resolve_executor_approval(manager, id, true, false), asio::use_future));
        for (auto& a : answers) ASSERT_TRUE(arrives(a));

        if (c.stop) {
            // The grace ended it, not the blocked write.
            ASSERT_TRUE(stops());
            EXPECT_TRUE(logged("Executor didn't stop in time; terminating it"));
            EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);
            EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped before the stop answered
        } else {
            // Killed, then started again as after any other end.
            EXPECT_TRUE(eventually([&] { return folder.starts().size() == 2; }));
            EXPECT_TRUE(logged("Executor stopped reading its input; terminating it"));
            EXPECT_TRUE(log_has("supervisor: Executor exited with code None"));
            stop();
        }
        std::filesystem::remove(folder.executor_dir / "run-count");
        std::filesystem::remove(folder.executor_dir / "transcript.jsonl");
    }
}

TEST_F(Supervision, AStopWhileTheTokenIsFetchedStartsNothing) {
    make_manager();
    auto gate = std::make_shared<OnceSignal>(rt.executor());
    session->hold_tokens(gate);
    start();
    // The supervisor ended at once rather than after the stop's wait (past the hang limit).
    ASSERT_TRUE(stops());
    gate->set();
    auto probe = run_on(rt, session->valid_access_token());  // the token now comes
    ASSERT_TRUE(probe);
    EXPECT_TRUE(folder.starts().empty());
    EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);
}

TEST_F(Supervision, AFailureInsideTheSupervisorEndsItsExecutor) {
    make_manager();
    start();
    ASSERT_TRUE(wait_state(S::connected));
    const auto pid = folder.starts().back()["pid"].get<int>();
    session->fail_reads();
    session->set("user-1", "tok-2");  // the supervisor reads the changed session and fails
    auto failed = wait_state(S::error);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->last_error->code, "executor_exited");
    EXPECT_TRUE(logged("Executor supervisor failed: the session failed"));
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
}

// The approvals file is read on the blocking pool, and only as a regular file: a pipe nobody
// writes in its place holds up neither the runtime's threads nor the start, and approves nothing.
TEST(SupervisionFiles, AnApprovalsFileThatDoesNotAnswerHoldsUpNothing) {
    log_capture();
    runtime::Runtime one{1, 2};
    StandinFolder folder;
    const auto approvals = folder.root / "session-approvals.json";
    ASSERT_EQ(::mkfifo(approvals.c_str(), 0600), 0);
    Recorder recorder;
    auto manager =
        std::make_shared<ExecutorManager>(recorder.notifier(), approvals, quick_timings(), &one.blocking_pool());
    auto session = std::make_shared<FakeSession>();
    auto started = asio::co_spawn(
        one.executor(), start_executor_supervisor(manager, folder.launch(), "cred-1", session, 0), asio::use_future);
    ASSERT_TRUE(arrives(started));
    auto probe = asio::co_spawn(
        one.executor(), []() -> asio::awaitable<int> { co_return 1; }(), asio::use_future);
    EXPECT_TRUE(arrives(probe));

    const bool connected =
        recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == ExecutorState::connected; }).has_value();
    if (!connected) {
        // A reader still waiting on the pipe is let go, so the test ends what it started.
        const int writer = ::open(approvals.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(connected);
    auto inputs = folder.inputs();
    EXPECT_GE(inputs.size(), 2u);
    if (inputs.size() >= 2) {
        EXPECT_EQ(inputs[1], R"({"session_ids":[],"type":"allow_sessions"})");
    }
    auto stopped = asio::co_spawn(one.executor(), stop_executor(manager), asio::use_future);
    stopped.wait();
}

TEST_F(Supervision, StopCutOffAndSupersededWritesDropped) {
    auto timings = quick_timings();
    timings.stop_wait = std::chrono::milliseconds(300);
    timings.shutdown_grace = std::chrono::milliseconds(15'000);
    make_manager(timings);
    // The old executor ignores the shutdown line and reports a problem when it gets it.
    folder.scenario(
        json::array({json::array({{{"ignore_shutdown", true}},
                                  {{"on_shutdown", {{"event", "fatal"}, {"code", "stale_write"}, {"message", "old"}}}},
                                  {{"healthy", true}}}),
                     json::array({{{"healthy", true}}})}));
    start();
    ASSERT_TRUE(wait_state(S::connected));
    const auto old_pid = folder.starts().back()["pid"].get<int>();
    stop();
    // Cut off at the stop's wait, before the old program's grace ran out and ended it.
    EXPECT_TRUE(group_alive(old_pid));
    EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);

    // A new run starts while the old supervisor still shuts its program down.
    recorder.clear();
    start();
    ASSERT_TRUE(wait_state(S::connected));
    ASSERT_TRUE(eventually([&] { return !group_alive(old_pid); }));  // the old one is killed meanwhile
    for (auto& s : recorder.seen()) {
        EXPECT_FALSE(s.last_error && s.last_error->code == "stale_write");
        EXPECT_NE(s.state, S::error);
    }
    EXPECT_EQ(current_executor_snapshot(*manager).state, S::connected);
}

TEST_F(Supervision, ASupervisorLeftBehindByAStopWritesNothingMore) {
    auto timings = quick_timings();
    timings.stop_wait = std::chrono::milliseconds(300);
    timings.shutdown_grace = std::chrono::milliseconds(3000);
    make_manager(timings);
    // The old executor ignores the shutdown line; a problem is reported well after the cut-off.
    const std::string late =
        std::string(executor::kControlMarker) + R"({"event":"fatal","code":"stale_write","message":"old"})";
    folder.scenario(json::array({json::array(
        {{{"ignore_shutdown", true}}, {{"healthy", true}}, {{"print_later", {{"ms", 1200}, {"text", late}}}}})}));
    start();
    ASSERT_TRUE(wait_state(S::connected));
    stop();
    ASSERT_EQ(current_executor_snapshot(*manager).state, S::stopped);
    recorder.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the late line arrives meanwhile
    EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);
    EXPECT_TRUE(recorder.seen().empty());
}

TEST_F(Supervision, AStopWinsOverAStartItOverlaps) {
    make_manager();
    const auto epoch = executor_stop_epoch(*manager);  // the start has begun its checks
    stop();                                            // a sign-out stops meanwhile
    auto answer = run_on(rt, start_executor_supervisor(manager, folder.launch(), "cred-1", session, epoch));
    EXPECT_FALSE(answer);
    EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(folder.starts().empty());
    EXPECT_TRUE(recorder.seen().empty());
}

TEST_F(Supervision, OverlappingStartsRunOneProgramAtATime) {
    make_manager();
    auto a = asio::co_spawn(rt.executor(), start_executor_supervisor(manager, folder.launch(), "c", session, 0),
                            asio::use_future);
    auto b = asio::co_spawn(rt.executor(), start_executor_supervisor(manager, folder.launch(), "c", session, 0),
                            asio::use_future);
    a.get();
    b.get();
    ASSERT_TRUE(eventually([&] { return current_executor_snapshot(*manager).state == S::connected; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int alive = 0;
    for (auto& s : folder.starts()) alive += ::kill(s["pid"].get<int>(), 0) == 0;
    EXPECT_EQ(alive, 1);
}

TEST_F(Supervision, ApprovalRelayAndSessionApprovals) {
    folder.scenario(json::array({json::array(
        {{{"healthy", true}}, {{"approval", {{"request_id", "r1"}, {"session_id", "chat-1"}, {"expires_in", 60}}}}})}));
    start();
    auto pending = recorder.wait_for([](const ExecutorSnapshot& s) { return !s.pending_approvals.empty(); });
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->pending_approvals[0].request_id, "r1");

    auto unknown = run_on(rt, resolve_executor_approval(manager, "r2", true, false));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "This approval is no longer pending on this computer.");

    ASSERT_TRUE(run_on(rt, resolve_executor_approval(manager, "r1", true, true)));
    ASSERT_TRUE(eventually([&] { return current_executor_snapshot(*manager).pending_approvals.empty(); }));
    EXPECT_EQ(folder.inputs()[2], R"({"approved":true,"for_session":true,"request_id":"r1","type":"approval"})");
    ASSERT_TRUE(eventually([&] { return !load_session_approvals(folder.root / "session-approvals.json").empty(); }));
    EXPECT_EQ(load_session_approvals(folder.root / "session-approvals.json"), std::set<std::string>{"chat-1"});

    // The next start passes the allowed session back.
    folder.scenario(json::array({json::array({{{"healthy", true}}})}));
    start();
    // Counted by kind: whether the first run recorded its shutdown line is up to timing.
    auto allows = [&] {
        std::vector<std::string> out;
        for (auto& input : folder.inputs())
            if (input.find(R"("type":"allow_sessions")") != std::string::npos) out.push_back(input);
        return out;
    };
    ASSERT_TRUE(eventually([&] { return folder.starts().size() == 2 && allows().size() == 2; }));
    EXPECT_EQ(allows().back(), R"({"session_ids":["chat-1"],"type":"allow_sessions"})");
}

TEST_F(Supervision, ApprovalAfterTheSupervisorEndedOrWithoutOne) {
    make_manager();
    auto none = run_on(rt, resolve_executor_approval(manager, "r1", true, false));
    EXPECT_EQ(none.error().message, "This approval is no longer pending on this computer.");

    folder.scenario(
        json::array({json::array({{{"event",
                                    {{"event", "approval_pending"},
                                     {"request_id", "r1"},
                                     {"operation", "o"},
                                     {"description", "d"},
                                     {"arguments", "{}"},
                                     {"expires_in", 60}}}},
                                  {{"event", {{"event", "fatal"}, {"code", "catalog_mismatch"}, {"message", "m"}}}},
                                  {{"exit", 0}}})}));
    start();
    ASSERT_TRUE(wait_state(S::error));
    ASSERT_TRUE(eventually(
        [&] { return logged("Executor exited") || log_has("supervisor: Executor exited with code Some(0)"); }));
    // The supervisor ends a moment after it logged the exit: until then an answer is still
    // queued for it, and once it has ended every answer is lost.
    ASSERT_TRUE(eventually([&] {
        auto lost = run_on(rt, resolve_executor_approval(manager, "r1", false, true));
        return !lost &&
               lost.error().message == "Korimel lost its connection to this computer before your answer was sent.";
    }));

    stop();
    manager->status()->update(manager->status()->generation(), [](ExecutorSnapshot& s) {
        s.pending_approvals.push_back({"r9", "o", std::nullopt, "d", "{}", {}, 1});
    });
    auto stopped = run_on(rt, resolve_executor_approval(manager, "r9", true, false));
    EXPECT_EQ(stopped.error().message, "Korimel isn't connected to the apps on this computer.");
}

TEST_F(Supervision, AFullLineQueueNeverHoldsUpAStop) {
    auto timings = quick_timings();
    timings.stop_wait = std::chrono::milliseconds(300);
    make_manager(timings);
    // The supervisor is stuck before its first run reads anything: queued lines pile up.
    auto gate = std::make_shared<OnceSignal>(rt.executor());
    session->hold_tokens(gate);
    start();
    manager->status()->update(manager->status()->generation(), [](ExecutorSnapshot& s) {
        s.pending_approvals.push_back({"r1", "o", std::nullopt, "d", "{}", {}, 1});
    });
    std::vector<std::future<Result<void>>> answers;
    for (int i = 0; i < 150; ++i)
        answers.push_back(
            asio::co_spawn(rt.executor(), resolve_executor_approval(manager, "r1", true, false), asio::use_future));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    ASSERT_TRUE(stops());
    EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);
    // The waiting answers learn that the supervisor is gone once it ends.
    gate->set();
    for (auto& a : answers) {
        ASSERT_TRUE(arrives(a));
        auto r = a.get();
        if (!r) {
            EXPECT_EQ(r.error().message, "Korimel lost its connection to this computer before your answer was sent.");
        }
    }
}

TEST_F(Supervision, StopDuringARestartDelayEndsAtOnce) {
    // The delay and the stop's wait are past the hang limit: a stop that answers in time ended
    // the supervisor (the stop waits for its end), which then never starts the program again.
    auto timings = quick_timings();
    timings.restart_delay_unit = beyond_hang_limit();
    make_manager(timings);
    folder.scenario(json::array({json::array({{{"exit", 1}}})}));
    start();
    ASSERT_TRUE(wait_state(S::reconnecting));
    ASSERT_TRUE(stops());
    EXPECT_EQ(folder.starts().size(), 1u);
    EXPECT_EQ(current_executor_snapshot(*manager).state, S::stopped);
}

TEST_F(Supervision, ProgramThatCannotStart) {
    std::filesystem::remove(folder.program);
    std::ofstream(folder.program) << "not a program";
    std::filesystem::permissions(folder.program, std::filesystem::perms::owner_read);
    start();
    auto failed = wait_state(S::error);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->last_error->code, "spawn_failed");
    EXPECT_EQ(failed->last_error->message, "Couldn't start the helper: Permission denied (os error 13)");
}

TEST_F(Supervision, StartEmptiesTheLogAndStopWithoutSupervisorPublishesNothing) {
    make_manager();
    stop();
    EXPECT_TRUE(recorder.seen().empty());
    folder.scenario(json::array({json::array({{{"print", "hello access_token=abc"}}, {{"healthy", true}}})}));
    start();
    ASSERT_TRUE(eventually([&] { return log_has("stdout: hello access_token=[redacted]"); }));
    std::filesystem::remove(folder.program);
    start();
    ASSERT_TRUE(wait_state(S::error));
    EXPECT_TRUE(manager->log()->lines().empty());
}

}  // namespace
}  // namespace korimel::test

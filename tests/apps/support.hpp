// Test support for the apps area: a private resource folder per test holding the stand-in
// executor (whose helper role reads "helper.json" there), an application state whose time limits
// only the tests about them shorten, and the commands called through the dispatcher as the pages
// call them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "executor/support.hpp"
#include "korimel/apps/state.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/services.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_picker.hpp"
#include "support/invoke.hpp"

namespace korimel::test {

using Kind = commands::Answer::Kind;

// Limits past the hang limit, which a helper that behaves never comes near: a test about a limit
// shortens that one alone (from quick_apps_timings), and every other wait ends on what the helper
// does. An answer that comes at all came before any of these ran out.
inline AppsTimings patient_apps_timings() {
    AppsTimings t;
    for (auto limit : {&AppsTimings::listing, &AppsTimings::check, &AppsTimings::version, &AppsTimings::test_deadline,
                       &AppsTimings::stop_wait, &AppsTimings::exit_wait, &AppsTimings::stderr_wait})
        t.*limit = beyond_hang_limit();
    return t;
}

// Short limits for the tests about them: the behaviour at a limit is tested, not its length.
inline AppsTimings quick_apps_timings() {
    AppsTimings t;
    t.listing = std::chrono::milliseconds(1500);
    t.check = std::chrono::milliseconds(1500);
    t.version = std::chrono::milliseconds(1500);
    t.test_deadline = std::chrono::milliseconds(2000);
    t.stop_wait = std::chrono::milliseconds(800);
    t.exit_wait = std::chrono::milliseconds(800);
    t.stderr_wait = std::chrono::milliseconds(500);
    return t;
}

// Whether the process still runs (a zombie waiting for its parent counts as ended).
inline bool process_runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class AppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_capture();
        ko->runtime = &rt;
        ko->resource_dir = folder.resources;
        ko->executor =
            std::make_shared<ExecutorManager>([](const ExecutorSnapshot&) {}, folder.root / "approvals.json");
        ko->workspaces = std::make_shared<WorkspaceState>();
        ko->workspaces_path = folder.root / "workspaces.json";
        ko->apps = std::make_shared<AppsState>(timings());
        services->folder_picker = picker;
        services->opener = opener;
    }
    void TearDown() override {
        // Nothing a helper started may outlive the test.
        for (int pid : grandchildren()) EXPECT_FALSE(process_runs(pid)) << "left running: " << pid;
        for (int pid : grandchildren()) ::kill(pid, SIGKILL);
    }
    virtual AppsTimings timings() const { return patient_apps_timings(); }
    // The fixture's limits with the one a test is about shortened.
    AppsTimings timings_with_short(std::chrono::milliseconds AppsTimings::*limit) const {
        auto t = timings();
        t.*limit = quick_apps_timings().*limit;
        return t;
    }

    // The helper's script for this test (see tools/standin-executor/helper.cpp).
    void helper(const nlohmann::json& script) const {
        std::ofstream(folder.executor_dir / "helper.json") << script.dump();
    }
    std::vector<nlohmann::json> helper_events() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(folder.executor_dir / "helper-events.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    int helper_starts() const {
        int n = 0;
        for (const auto& e : helper_events()) n += e.contains("started");
        return n;
    }
    std::vector<int> grandchildren() const {
        std::vector<int> out;
        for (const auto& e : helper_events())
            if (e.contains("grandchild")) out.push_back(e["grandchild"].get<int>());
        return out;
    }
    commands::Answer call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        commands::Context ctx{app, services, ko, &rt, "main"};
        auto answer = korimel::testing::invoke(dispatcher, name, std::move(args), ctx);
        EXPECT_TRUE(answer);
        return answer ? *answer : commands::Answer::reject("unknown");
    }
    template <class T>
    T run(asio::awaitable<T> task) {
        return run_on(rt, std::move(task));
    }
    WorkspaceStore store() { return *ko->workspaces->snapshot(); }
    void set_store(WorkspaceStore s) { ko->workspaces = std::make_shared<WorkspaceState>(std::move(s)); }

    runtime::Runtime rt{3, 2};
    StandinFolder folder;
    commands::Dispatcher dispatcher;
    std::shared_ptr<korimel::testing::FakeAppHandle> app = std::make_shared<korimel::testing::FakeAppHandle>();
    std::shared_ptr<korimel::testing::FakePicker> picker = std::make_shared<korimel::testing::FakePicker>();
    std::shared_ptr<korimel::testing::FakeOpener> opener = std::make_shared<korimel::testing::FakeOpener>();
    std::shared_ptr<platform::Services> services = std::make_shared<platform::Services>();
    std::shared_ptr<Korimel> ko = std::make_shared<Korimel>();
};

}  // namespace korimel::test

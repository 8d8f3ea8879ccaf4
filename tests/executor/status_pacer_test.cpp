// The executor status paced for the pages: a burst goes out once a frame, every change of state
// and the last snapshot always.
#include <gtest/gtest.h>

#include "korimel/executor/status_pacer.hpp"
#include "support.hpp"

namespace korimel::test {
namespace {

using S = ExecutorState;

TEST(StatusPacer, ABurstKeepsEveryChangeOfStateAndTheLastSnapshot) {
    runtime::Runtime rt{2};
    Recorder recorder;
    auto pacer = std::make_shared<StatusPacer>(rt.executor(), recorder.notifier());
    auto notifier = paced(pacer);

    // One line of a burst each: connecting, then 20,000 changes while connected, then a drop.
    auto snapshot = [](S state, std::uint32_t n) {
        ExecutorSnapshot s;
        s.state = state;
        s.declared_operations = n;
        return s;
    };
    const auto t0 = std::chrono::steady_clock::now();
    notifier(snapshot(S::connecting, 0));
    for (std::uint32_t n = 1; n <= 20'000; ++n) notifier(snapshot(S::connected, n));
    notifier(snapshot(S::reconnecting, 20'001));
    const auto offered = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(recorder.wait_for([](const ExecutorSnapshot& s) { return s.declared_operations == 20'001; }));

    auto seen = recorder.seen();
    std::vector<S> states;
    for (const auto& s : seen)
        if (states.empty() || states.back() != s.state) states.push_back(s.state);
    EXPECT_EQ(states, (std::vector<S>{S::connecting, S::connected, S::reconnecting}));
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i - 1].declared_operations, seen[i].declared_operations);
    // Once a frame while the burst lasted, plus each change of state.
    const auto frames = static_cast<std::size_t>(offered / kStatusFrame) + 1;
    EXPECT_LE(seen.size(), 2 * frames + 3) << seen.size() << " publications";

    // A lone change after a quiet spell goes out too (that it does not wait for a frame, a frame
    // too short to tell on a loaded machine, is the next test's).
    std::this_thread::sleep_for(2 * kStatusFrame);
    recorder.clear();
    notifier(snapshot(S::stopped, 0));
    EXPECT_TRUE(recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == S::stopped; }));
}

// With a frame past the hang limit: a change after a quiet spell (here the pacer's whole life)
// goes out without waiting for the frame's end.
TEST(StatusPacer, AChangeAfterAQuietSpellGoesOutAtOnce) {
    runtime::Runtime rt{2};
    Recorder recorder;
    auto notifier = paced(std::make_shared<StatusPacer>(rt.executor(), recorder.notifier(), beyond_hang_limit()));
    ExecutorSnapshot stopped;
    stopped.state = S::stopped;
    notifier(stopped);
    EXPECT_TRUE(recorder.wait_for([](const ExecutorSnapshot& s) { return s.state == S::stopped; }));
}

}  // namespace
}  // namespace korimel::test

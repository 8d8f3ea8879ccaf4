// The process layer on its own, with the shell as the child: what the layer's own processes
// must never hold on to.
#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "platform/process.hpp"
#include "support.hpp"

namespace korimel::test {
namespace {

using platform::ChildProcess;
using platform::ProcessExit;

std::shared_ptr<ChildProcess> shell(runtime::Runtime& rt, const std::string& script) {
    auto child = ChildProcess::spawn(rt.executor(), {"/bin/sh", {"-c", script}, "/", {{"PATH", "/usr/bin:/bin"}}});
    EXPECT_TRUE(child) << child.error();
    return child ? *child : nullptr;
}

// The exit; none when the child outlived the hang limit.
asio::awaitable<std::optional<ProcessExit>> exit_within(std::shared_ptr<ChildProcess> child) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, korimel::testing::hang_limit());
    auto waiting = child->wait();
    auto expiring = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    std::variant<ProcessExit, std::tuple<asio::error_code>> outcome =
        co_await (std::move(waiting) || std::move(expiring));
    if (outcome.index() != 0) co_return std::nullopt;
    co_return std::get<0>(outcome);
}

// A child started later is started from a copy of the program: that copy must not keep the
// earlier child's input open, or the earlier child never reads its end.
TEST(ChildProcesses, AnInputClosedReachesItsChildWhileOthersRun) {
    runtime::Runtime rt{2};
    auto reader = shell(rt, "cat >/dev/null; exit 7");
    ASSERT_TRUE(reader);
    auto other = shell(rt, "sleep 60");
    ASSERT_TRUE(other);
    asio::error_code ignored;
    reader->input->close(ignored);
    auto exit = run_on(rt, exit_within(reader));
    ASSERT_TRUE(exit) << "the reader never saw the end of its input";
    EXPECT_EQ(exit->code, 7);
    const int other_pid = other->pid();
    run_on(rt, other->end());
    EXPECT_TRUE(process_gone(other_pid));
}

// How the child ended is told as it ended; what it started outlives it until the tree is ended,
// and then nothing of it is left, whichever way it left the child's group.
TEST(ChildProcesses, TheTreeOutlivesTheChildUntilItIsEnded) {
    struct Case {
        const char* script;  // prints the pid of a sleeper it leaves behind
        std::optional<int> code;
    };
    const Case cases[] = {
        {"sleep 60 & echo $!; exit 3", 3},
        {"setsid sleep 60 & echo $!; exit 0", 0},
        {"(setsid sleep 60 & echo $!); kill -KILL $$", std::nullopt},
    };
    runtime::Runtime rt{2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto child = shell(rt, c.script);
        ASSERT_TRUE(child);
        const auto exit = run_on(rt, exit_within(child));
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->code, c.code);
        std::string text;
        char buffer[64];
        asio::error_code ec;
        while (text.find('\n') == std::string::npos && !ec) {
            const auto n = child->output->read_some(asio::buffer(buffer), ec);
            text.append(buffer, n);
        }
        const int sleeper = std::atoi(text.c_str());
        ASSERT_GT(sleeper, 0) << text;
        EXPECT_FALSE(process_gone(sleeper));
        run_on(rt, child->end());
        EXPECT_TRUE(process_gone(sleeper));
        EXPECT_TRUE(process_gone(child->pid()));
    }
}

}  // namespace
}  // namespace korimel::test

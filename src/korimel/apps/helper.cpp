#include "korimel/apps/helper.hpp"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <csignal>

#include "korimel/apps/supported.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/process.hpp"
#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel {
namespace {

using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;

// Waits for the helper's exit without reaping twice: a wait cut short by a timer leaves the
// process unreaped, and the next wait picks it up.
asio::awaitable<platform::ProcessExit> await_exit(std::shared_ptr<platform::ChildProcess> child) {
    co_return co_await child->wait();
}

struct Collected {
    platform::ProcessExit exit;
    std::string out;
    std::string err;
};

asio::awaitable<Collected> collect(std::shared_ptr<platform::ChildProcess> child) {
    auto [exit, out, err] = co_await (await_exit(child) && read_helper_stream(child->output, kHelperStdoutLimit) &&
                                      read_helper_stream(child->errors, kHelperStderrLimit));
    co_return Collected{exit, std::move(out), std::move(err)};
}

}  // namespace

Result<HelperCommand> helper_command(const Korimel& ko, std::vector<std::string> arguments,
                                     const WorkspaceStore& snapshot) {
    auto program = KO_TRY(resource_executor_path(ko.resource_dir));
    HelperCommand command = executor_module_command(program, std::move(arguments));
    for (auto& entry :
         application_environment(supported_only(snapshot.application_paths), supported_only(snapshot.applications_off)))
        command.environment.push_back(std::move(entry));
    return command;
}

Result<std::shared_ptr<platform::ChildProcess>> start_helper(const asio::any_io_executor& ex,
                                                             const HelperCommand& command, bool with_input) {
    auto child = platform::ChildProcess::spawn(
        ex, platform::SpawnSpec{command.program, command.arguments, command.working_dir, command.environment});
    if (!child) return fail(ErrorKind::executor, kHelperCouldNotStart);
    if (!with_input) {
        // The helper reads end of input at once, as from the null device.
        asio::error_code ignored;
        (*child)->input->close(ignored);
    }
    return *child;
}

asio::awaitable<std::string> read_helper_stream(
    std::shared_ptr<asio::posix::basic_stream_descriptor<asio::any_io_executor>> pipe, std::size_t limit) {
    if (!pipe) co_return std::string();
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buffer, want), as_tuple(asio::use_awaitable));
        bytes.append(buffer, n);
        if (ec == asio::error::interrupted) continue;
        if (ec) break;
    }
    asio::error_code ignored;
    pipe->close(ignored);
    co_return utf8::decode_lossy(bytes);
}

asio::awaitable<Result<HelperOutput>> run_helper_request(std::chrono::milliseconds limit, HelperCommand command) {
    auto ex = co_await asio::this_coro::executor;
    auto child = KO_CO_TRY(start_helper(ex, command, false));
    asio::steady_timer deadline(ex, limit);
    auto outcome = co_await (collect(child) || deadline.async_wait(as_tuple(asio::use_awaitable)));
    if (outcome.index() == 1) {
        // The helper may have exited while what it started still holds its output: that is
        // ended too.
        co_await end_process_tree(child, std::chrono::milliseconds::zero());
        co_return fail(ErrorKind::executor, kHelperTookTooLong);
    }
    auto& collected = std::get<0>(outcome);
    // What the helper left running without its output (a daemon) ends before the answer.
    co_await child->end();
    if (!child->exited()) co_return fail(ErrorKind::executor, kHelperStoppedUnexpectedly);
    co_return HelperOutput{std::move(collected.out), std::move(collected.err), collected.exit.code};
}

asio::awaitable<std::optional<HelperExit>> wait_helper_exit(std::shared_ptr<platform::ChildProcess> child,
                                                            std::chrono::milliseconds limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await (await_exit(child) || timer.async_wait(as_tuple(asio::use_awaitable)));
    if (outcome.index() != 0 || !child->exited()) co_return std::nullopt;
    co_return HelperExit{std::get<0>(outcome).code};
}

asio::awaitable<void> end_process_tree(std::shared_ptr<platform::ChildProcess> child, std::chrono::milliseconds grace) {
    if (!child->exited() && grace > std::chrono::milliseconds::zero()) {
        child->signal_group(SIGTERM);
        co_await wait_helper_exit(child, grace);
    }
    // KILL to what is left: the helper when it outlived the grace, and whatever it started, in
    // its group or not. The helper's keeper finds them, so no list of process ids is taken here
    // that could meanwhile name another program's processes.
    co_await asio::this_coro::reset_cancellation_state();
    co_await child->end();
}

std::string exit_text(std::optional<int> code) { return code ? "Some(" + std::to_string(*code) + ")" : "None"; }

std::vector<std::string> answer_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(trim_white_space(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace korimel

#include "korimel/executor/supervisor.hpp"

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <array>
#include <deque>
#include <variant>

#include "korimel/auth/session.hpp"
#include "korimel/clock.hpp"
#include "korimel/executor/approvals.hpp"
#include "korimel/executor/protocol.hpp"
#include "platform/lines.hpp"
#include "platform/process.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"

namespace korimel {
namespace {

using asio::experimental::as_tuple;
using platform::ChildProcess;
using platform::LineAssembler;
using platform::ProcessExit;
using platform::SpawnSpec;
constexpr std::string_view kTarget = "korimel_lib::korimel::executor::manager";

// Everything the supervisor waits for arrives in one inbox, in the order it happened, so each
// round handles exactly one thing and nothing read is ever thrown away by a lost race.
namespace in {
struct StdoutLine {
    std::uint64_t run;
    std::string text;
};
struct StdoutEnd {
    std::uint64_t run;
};
struct StderrLine {
    std::uint64_t run;
    std::string text;
};
struct Exited {
    std::uint64_t run;
    ProcessExit exit;
};
struct SessionChanged {};
struct QueuedLine {
    std::string text;
};
struct StopAsked {};
struct Tick {
    std::uint64_t id;
};
}  // namespace in
using Message = std::variant<in::StdoutLine, in::StdoutEnd, in::StderrLine, in::Exited, in::SessionChanged,
                             in::QueuedLine, in::StopAsked, in::Tick>;
using MessageChannel = asio::experimental::concurrent_channel<void(asio::error_code, Message)>;
constexpr std::size_t kInboxCapacity = 64;

// NOTE: asio's channel close() strands senders that wait for room (and a later cancel then
// mistakes them for receivers), so the inbox is never closed: it is marked closed and drained,
// and every producer stops once it sees the mark.
struct Inbox {
    explicit Inbox(const asio::any_io_executor& ex) : channel(ex, kInboxCapacity) {}
    MessageChannel channel;
    std::atomic<bool> closed{false};

    // Sends unless closed; false once the supervisor no longer listens.
    asio::awaitable<bool> send(Message& message) {
        if (closed.load(std::memory_order_acquire)) co_return false;
        std::tuple<asio::error_code> sent =
            co_await channel.async_send(asio::error_code{}, std::move(message), as_tuple(asio::use_awaitable));
        co_return !std::get<0>(sent) && !closed.load(std::memory_order_acquire);
    }
    void close() {
        closed.store(true, std::memory_order_release);
        // Draining admits every sender that waits for room; each then sees the mark and stops.
        while (channel.try_receive([](asio::error_code, Message) {})) {}
    }
};

struct Outcome {
    enum class Kind { stop_requested, ended, restart };
    Kind kind;
    std::string reason;  // for restart
};

// NOTE: g++ 12 destroys a temporary with a destructor twice when a coroutine is destroyed while
// suspended in the full-expression that made it. Awaited operations here take named locals only.
asio::awaitable<void> deliver(std::shared_ptr<Inbox> inbox, Message message) { co_await inbox->send(message); }

// Reads one output stream through an 8192-byte buffer and hands on every line, then the end.
asio::awaitable<void> read_stream(std::shared_ptr<Inbox> inbox, std::shared_ptr<asio::posix::stream_descriptor> fd,
                                  std::uint64_t run, bool is_stdout) {
    LineAssembler assembler;
    std::array<char, 8192> buffer;
    std::vector<std::string> lines;
    auto line_message = [&](std::string text) -> Message {
        if (is_stdout) return in::StdoutLine{run, std::move(text)};
        return in::StderrLine{run, std::move(text)};
    };
    for (;;) {
        auto [ec, n] = co_await fd->async_read_some(asio::buffer(buffer), as_tuple(asio::use_awaitable));
        if (n > 0) {
            assembler.feed(std::string_view(buffer.data(), n), lines);
            for (auto& line : lines) {
                Message message = line_message(std::move(line));
                if (!co_await inbox->send(message)) co_return;
            }
            lines.clear();
        }
        if (ec) break;
    }
    if (auto last = assembler.finish()) {
        Message message = line_message(std::move(*last));
        co_await inbox->send(message);
    }
    if (is_stdout) {
        Message end = in::StdoutEnd{run};
        co_await inbox->send(end);
    }
}

asio::awaitable<void> watch_exit(std::shared_ptr<Inbox> inbox, std::shared_ptr<ChildProcess> child, std::uint64_t run) {
    auto exit = co_await child->wait();
    Message message = in::Exited{run, exit};
    co_await inbox->send(message);
}

asio::awaitable<void> watch_stop(std::shared_ptr<Inbox> inbox, std::shared_ptr<OnceSignal> stop) {
    co_await stop->wait();
    Message message = in::StopAsked{};
    co_await inbox->send(message);
}

// Moves queued input lines into the inbox until the supervisor ends.
asio::awaitable<void> forward_lines(std::shared_ptr<Inbox> inbox, std::shared_ptr<LineQueue> lines,
                                    std::shared_ptr<OnceSignal> done) {
    using namespace asio::experimental::awaitable_operators;
    for (;;) {
        // NOTE: no structured bindings over awaited tuples holding strings: g++ 12 destroys them
        // twice when the frame is destroyed while suspended.
        std::variant<std::tuple<asio::error_code, std::string>, std::monostate> received =
            co_await (lines->async_receive(as_tuple(asio::use_awaitable)) || done->wait());
        if (received.index() != 0 || std::get<0>(std::get<0>(received))) co_return;
        Message message = in::QueuedLine{std::move(std::get<1>(std::get<0>(received)))};
        if (!co_await inbox->send(message)) co_return;
    }
}

asio::awaitable<void> tick_after(std::shared_ptr<Inbox> inbox, std::chrono::milliseconds delay, std::uint64_t id) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(as_tuple(asio::use_awaitable));
    Message message = in::Tick{id};
    co_await inbox->send(message);
}

// Writes `pending` and takes what was written out of it, so a write cut short leaves exactly the
// rest of its line behind.
asio::awaitable<bool> write_pending(std::shared_ptr<asio::posix::stream_descriptor> input, std::string& pending) {
    while (!pending.empty()) {
        auto [ec, n] = co_await input->async_write_some(asio::buffer(pending), as_tuple(asio::use_awaitable));
        pending.erase(0, n);
        if (ec) co_return false;
    }
    co_return true;
}

asio::awaitable<void> refresh_executor_token(std::shared_ptr<ExecutorSession> session, std::string stale) {
    auto renewed = co_await session->refresh_access_token(std::move(stale));
    if (!renewed) log::target(kTarget)->warn("Executor token refresh failed: {}", renewed.error().message);
}

// How a line's write to the executor's input ended.
enum class Wrote { done, failed, stopped, stalled };

std::string exit_text(const ProcessExit& exit) {
    return exit.code ? fmt::format("Some({})", *exit.code) : std::string("None");
}

class Supervisor {
public:
    Supervisor(SupervisorInputs inputs, asio::any_io_executor ex)
        : in_(std::move(inputs)), ex_(std::move(ex)), inbox_(std::make_shared<Inbox>(ex_)) {}

    asio::awaitable<void> run() {
        asio::co_spawn(ex_, watch_stop(inbox_, in_.stop), asio::detached);
        asio::co_spawn(ex_, forward_lines(inbox_, in_.lines, in_.done), asio::detached);
        std::size_t failures = 0;
        while (!in_.stop->is_set()) {
            Outcome outcome = co_await one_run();
            if (outcome.kind != Outcome::Kind::restart) break;
            if (failures >= kRestartDelaySeconds.size()) {
                write([&](ExecutorSnapshot& s) {
                    s.state = ExecutorState::error;
                    s.last_error = ExecutorIssue{std::string(kIssueCrashed),
                                                 fmt::format("The helper keeps stopping: {}", outcome.reason)};
                });
                break;
            }
            const int seconds = kRestartDelaySeconds[failures];
            ++failures;
            write([&](ExecutorSnapshot& s) {
                s.state = ExecutorState::reconnecting;
                s.restarts = static_cast<std::uint32_t>(failures);
                s.pending_approvals.clear();
                s.last_error =
                    ExecutorIssue{std::string(kIssueRestarting),
                                  fmt::format("The helper stopped ({}). Restarting in {}s.", outcome.reason, seconds)};
            });
            if (!co_await wait_restart_delay(in_.timings.restart_delay_unit * seconds)) break;
        }
    }

    void close() { inbox_->close(); }

private:
    template <class F>
    bool write(F&& change) {
        return in_.status->update(in_.generation, std::forward<F>(change));
    }

    asio::awaitable<Message> next() {
        std::tuple<asio::error_code, Message> received =
            co_await inbox_->channel.async_receive(as_tuple(asio::use_awaitable));
        if (std::get<0>(received)) co_return in::StopAsked{};
        co_return std::move(std::get<1>(received));
    }

    std::uint64_t arm(std::chrono::milliseconds delay) {
        const auto id = ++tick_;
        asio::co_spawn(ex_, tick_after(inbox_, delay, id), asio::detached);
        return id;
    }

    // False when a stop came first.
    asio::awaitable<bool> wait_restart_delay(std::chrono::milliseconds delay) {
        const auto id = arm(delay);
        for (;;) {
            if (in_.stop->is_set()) co_return false;
            Message m = co_await next();
            if (auto* t = std::get_if<in::Tick>(&m); t && t->id == id) co_return true;
            if (auto* q = std::get_if<in::QueuedLine>(&m)) pending_lines_.push_back(std::move(q->text));
        }
    }

    asio::awaitable<Outcome> one_run() {
        using namespace asio::experimental::awaitable_operators;
        // NOTE: a stop while the token is fetched must not let a program start afterwards.
        auto fetching = in_.session->valid_access_token();
        auto stopping = in_.stop->wait();
        std::variant<Result<UserToken>, std::monostate> fetched = co_await (std::move(fetching) || std::move(stopping));
        if (fetched.index() != 0 || in_.stop->is_set()) co_return Outcome{Outcome::Kind::stop_requested, {}};
        const Result<UserToken>& token = std::get<0>(fetched);
        if (!token || token->user_id != in_.launch.user_id) {
            // NOTE: a token of another account never reaches an executor started for this one.
            const std::string message = token ? std::string(kSessionExpired) : token.error().message;
            write([&](ExecutorSnapshot& s) {
                s.state = ExecutorState::error;
                s.last_error = ExecutorIssue{std::string(kIssueSignedOut), message};
            });
            co_return Outcome{Outcome::Kind::ended, {}};
        }

        const SpawnSpec spec{in_.launch.program, executor_arguments(in_.launch), in_.launch.program.parent_path(),
                             executor_environment(in_.launch)};
        auto spawned = ChildProcess::spawn(ex_, spec);
        if (!spawned) {
            write([&](ExecutorSnapshot& s) {
                s.state = ExecutorState::error;
                s.last_error = ExecutorIssue{std::string(kIssueSpawnFailed),
                                             fmt::format("Couldn't start the helper: {}", spawned.error())};
            });
            co_return Outcome{Outcome::Kind::ended, {}};
        }
        child_ = std::move(*spawned);
        const auto run = ++run_;
        stdout_ended_ = false;
        no_restart_ = false;
        asio::co_spawn(ex_, read_stream(inbox_, child_->output, run, true), asio::detached);
        asio::co_spawn(ex_, read_stream(inbox_, child_->errors, run, false), asio::detached);
        asio::co_spawn(ex_, watch_exit(inbox_, child_, run), asio::detached);

        const Wrote first = co_await write_input(executor::auth_line(token->access_token, in_.device_credential));
        if (first == Wrote::stopped) {
            Outcome stopped = co_await stop_run(run);
            co_return co_await end_run(std::move(stopped));
        }
        if (first != Wrote::done) {
            kill_tree();
            co_await wait_exit();
            co_return co_await end_run(Outcome{Outcome::Kind::restart, "stdin closed"});
        }
        last_token_sent_ = token->access_token;
        // NOTE: lambdas handed to an awaited call are named first (g++ 12 destroys a temporary
        // one twice).
        auto load = [file = in_.approvals_file] { return load_session_approvals(file); };
        const auto approved = co_await file_work(std::move(load));
        if (auto ended = co_await send_line(run, executor::allow_sessions_line(approved)))
            co_return co_await end_run(*ended);

        auto inbox = inbox_;
        auto ex = ex_;
        auto subscription = in_.session->subscribe(
            [inbox, ex] { asio::co_spawn(ex, deliver(inbox, in::SessionChanged{}), asio::detached); });
        std::optional<Outcome> ended;
        while (!ended && !pending_lines_.empty()) {
            std::string line = std::move(pending_lines_.front());
            pending_lines_.pop_front();
            ended = co_await send_line(run, std::move(line));
        }
        if (!ended) {
            Outcome looped = co_await main_loop(run);
            ended = std::move(looped);
        }
        subscription.reset();
        co_return co_await end_run(std::move(*ended));
    }

    // The run's program has ended: what it started goes with it, whatever group or session it
    // moved to, before the next run starts or the stop answers.
    asio::awaitable<Outcome> end_run(Outcome outcome) {
        co_await child_->end();
        child_.reset();
        unwritten_.clear();
        co_return outcome;
    }

    asio::awaitable<Outcome> stop_run(std::uint64_t run) {
        co_await shutdown(run);
        co_return Outcome{Outcome::Kind::stop_requested, {}};
    }

    // KILL to the executor and everything it started.
    void kill_tree() {
        if (child_) child_->kill();
    }

    // Writes one input line, racing the write against the stop (when heeded) and the write limit
    // or `until`: an executor that stopped reading must hold up neither a stop nor the supervisor.
    asio::awaitable<Wrote> write_input(std::string line,
                                       std::optional<std::chrono::steady_clock::time_point> until = {},
                                       bool heed_stop = true) {
        using namespace asio::experimental::awaitable_operators;
        if (heed_stop && in_.stop->is_set()) co_return Wrote::stopped;
        asio::steady_timer limit(ex_);
        if (until)
            limit.expires_at(*until);
        else
            limit.expires_after(in_.timings.write_limit);
        // NOTE: a line cut short by a stop is finished before the "shutdown" line, so the
        // executor never reads the two run together.
        unwritten_ += line;
        unwritten_.push_back('\n');
        auto writing = write_pending(child_->input, unwritten_);
        auto expiring = limit.async_wait(as_tuple(asio::use_awaitable));
        if (!heed_stop) {
            std::variant<bool, std::tuple<asio::error_code>> raced =
                co_await (std::move(writing) || std::move(expiring));
            if (raced.index() == 1) co_return Wrote::stalled;
            co_return written(std::get<0>(raced));
        }
        auto stopping = in_.stop->wait();
        std::variant<bool, std::monostate, std::tuple<asio::error_code>> raced =
            co_await (std::move(writing) || std::move(stopping) || std::move(expiring));
        if (raced.index() == 1) co_return Wrote::stopped;
        if (raced.index() == 2) co_return Wrote::stalled;
        co_return written(std::get<0>(raced));
    }

    // A write that failed loses the rest of its line.
    Wrote written(bool ok) {
        if (ok) return Wrote::done;
        unwritten_.clear();
        return Wrote::failed;
    }

    // A line of the running program. A failed write loses the line without a report; a stop
    // shuts the run down; a write that cannot complete kills the program, whose exit then comes
    // as any other.
    asio::awaitable<std::optional<Outcome>> send_line(std::uint64_t run, std::string line) {
        // NOTE: awaited into a named local, never in a switch's condition (g++ 12 miscompiles it).
        const Wrote wrote = co_await write_input(std::move(line));
        co_return co_await after_write(run, wrote);
    }

    // What a written line leaves the run with, as send_line tells.
    asio::awaitable<std::optional<Outcome>> after_write(std::uint64_t run, Wrote wrote) {
        switch (wrote) {
            case Wrote::done:
            case Wrote::failed: break;
            case Wrote::stopped: {
                Outcome stopped = co_await stop_run(run);
                co_return stopped;
            }
            case Wrote::stalled:
                log::target(kTarget)->warn("Executor stopped reading its input; terminating it");
                kill_tree();
                break;
        }
        co_return std::nullopt;
    }

    // File work (the approvals file) runs on the blocking pool, never on the runtime's threads.
    template <class F>
    asio::awaitable<std::invoke_result_t<F&>> file_work(F fn) {
        if (!in_.blocking) co_return fn();
        co_return co_await runtime::run_blocking(*in_.blocking, std::move(fn));
    }

    asio::awaitable<void> save_approval(std::string session_id) {
        auto save = [file = in_.approvals_file, session_id = std::move(session_id)] {
            save_session_approval(file, session_id);
        };
        co_await file_work(std::move(save));
    }

public:
    // After a failure escaped: nothing may go on running unsupervised, and the status must not
    // read as running.
    void abandon() {
        if (child_ && !child_->exited()) kill_tree();
        write([](ExecutorSnapshot& s) {
            if (s.state == ExecutorState::error) return;
            s.state = ExecutorState::error;
            s.pending_approvals.clear();
            s.last_error = ExecutorIssue{std::string(kIssueExited), std::string(kSupervisorFailed)};
        });
    }

private:
    asio::awaitable<Outcome> main_loop(std::uint64_t run) {
        for (;;) {
            if (in_.stop->is_set()) {
                co_await shutdown(run);
                co_return Outcome{Outcome::Kind::stop_requested, {}};
            }
            Message m = co_await next();
            if (auto* line = std::get_if<in::StdoutLine>(&m)) {
                if (line->run != run) continue;
                if (auto allowed = handle_stdout(line->text, FollowUps::all))
                    co_await save_approval(std::move(*allowed));
            } else if (auto* end = std::get_if<in::StdoutEnd>(&m)) {
                if (end->run == run) stdout_ended_ = true;
            } else if (auto* err = std::get_if<in::StderrLine>(&m)) {
                if (err->run == run) push_executor_log_line(*in_.log, kStreamStderr, err->text);
            } else if (auto* exited = std::get_if<in::Exited>(&m)) {
                if (exited->run == run) co_return co_await exit_handling(run, exited->exit);
            } else if (std::holds_alternative<in::SessionChanged>(m)) {
                if (auto outcome = co_await session_changed(run)) co_return *outcome;
            } else if (auto* queued = std::get_if<in::QueuedLine>(&m)) {
                if (auto ended = co_await send_line(run, std::move(queued->text))) co_return *ended;
            }
        }
    }

    enum class FollowUps { all, fatal_only, none };

    // The chat session to save as allowed, when the line asks for that.
    std::optional<std::string> handle_stdout(const std::string& text, FollowUps follow) {
        auto event = executor::parse_control_event(text);
        if (!event) {
            push_executor_log_line(*in_.log, kStreamStdout, text);
            return std::nullopt;
        }
        const double now = unix_now_ms();
        ControlFollowUp follow_up;
        if (!write([&](ExecutorSnapshot& s) { follow_up = apply_control_event(s, *event, now); })) return std::nullopt;
        if (follow == FollowUps::none) return std::nullopt;
        switch (follow_up.kind) {
            case ControlFollowUp::Kind::fatal: no_restart_ = true; break;
            case ControlFollowUp::Kind::token_needed:
                if (follow == FollowUps::all)
                    asio::co_spawn(ex_, refresh_executor_token(in_.session, last_token_sent_), asio::detached);
                break;
            case ControlFollowUp::Kind::session_allowed:
                if (follow == FollowUps::all) return follow_up.session_id;
                break;
            case ControlFollowUp::Kind::none: break;
        }
        return std::nullopt;
    }

    // A session change: pass a new token of the same user on; never another user's.
    asio::awaitable<std::optional<Outcome>> session_changed(std::uint64_t run) {
        const SessionTokens now = in_.session->current();
        if (!now.access_token) co_return std::nullopt;
        if (now.user_id != in_.launch.user_id) {
            log::target(kTarget)->warn("Another account signed in; stopping the executor started for the previous one");
            co_await shutdown(run);
            write([&](ExecutorSnapshot& s) {
                s.state = ExecutorState::error;
                s.pending_approvals.clear();
                s.last_error = ExecutorIssue{std::string(kIssueSignedOut), std::string(kSessionExpired)};
            });
            co_return Outcome{Outcome::Kind::ended, {}};
        }
        if (*now.access_token == last_token_sent_) co_return std::nullopt;
        const Wrote wrote = co_await write_input(executor::renewal_auth_line(*now.access_token));
        if (wrote == Wrote::done) last_token_sent_ = *now.access_token;
        co_return co_await after_write(run, wrote);
    }

    asio::awaitable<Outcome> exit_handling(std::uint64_t run, ProcessExit exit) {
        if (!stdout_ended_) {
            auto deadline = arm(in_.timings.exit_drain);
            for (bool draining = true; draining;) {
                Message m = co_await next();
                if (auto* line = std::get_if<in::StdoutLine>(&m); line && line->run == run) {
                    handle_stdout(line->text, FollowUps::fatal_only);
                    deadline = arm(in_.timings.exit_drain);
                } else if (auto* end = std::get_if<in::StdoutEnd>(&m); end && end->run == run) {
                    draining = false;
                } else if (auto* t = std::get_if<in::Tick>(&m); t && t->id == deadline) {
                    draining = false;
                } else if (auto* q = std::get_if<in::QueuedLine>(&m)) {
                    pending_lines_.push_back(std::move(q->text));
                }
            }
        }
        push_executor_log_line(*in_.log, kStreamSupervisor,
                               fmt::format("Executor exited with code {}", exit_text(exit)));
        if (no_restart_ || (exit.code && (*exit.code == 2 || *exit.code == 3))) {
            // NOTE: a run that ends for good must not leave a status that reads as running.
            const std::string reason = exit.code ? fmt::format("exit code {}", *exit.code) : std::string("terminated");
            write([&](ExecutorSnapshot& s) {
                if (s.state == ExecutorState::error) return;
                s.state = ExecutorState::error;
                s.pending_approvals.clear();
                s.last_error =
                    ExecutorIssue{std::string(kIssueExited), fmt::format("The helper stopped ({}).", reason)};
            });
            co_return Outcome{Outcome::Kind::ended, {}};
        }
        if (exit.code) co_return Outcome{Outcome::Kind::restart, fmt::format("exit code {}", *exit.code)};
        co_return Outcome{Outcome::Kind::restart, "terminated"};
    }

    asio::awaitable<void> wait_exit() {
        for (;;) {
            Message m = co_await next();
            if (auto* e = std::get_if<in::Exited>(&m); e && e->run == run_) co_return;
            if (auto* q = std::get_if<in::QueuedLine>(&m)) pending_lines_.push_back(std::move(q->text));
        }
    }

    asio::awaitable<void> shutdown(std::uint64_t run) {
        // The grace runs from before the "shutdown" line: an executor that stopped reading its
        // input gets no longer than one that reads it.
        const auto until = std::chrono::steady_clock::now() + in_.timings.shutdown_grace;
        const auto deadline = arm(in_.timings.shutdown_grace);
        co_await write_input(executor::shutdown_line(), until, /*heed_stop=*/false);
        asio::error_code ignored;
        child_->input->close(ignored);
        bool exited = child_->exited();
        if (exited) kill_tree();
        bool timed_out = false;
        while (!(stdout_ended_ && exited) && !timed_out) {
            Message m = co_await next();
            if (auto* line = std::get_if<in::StdoutLine>(&m); line && line->run == run) {
                handle_stdout(line->text, FollowUps::none);
            } else if (auto* end = std::get_if<in::StdoutEnd>(&m); end && end->run == run) {
                stdout_ended_ = true;
            } else if (auto* e = std::get_if<in::Exited>(&m); e && e->run == run) {
                exited = true;
                // What it started may hold its output: the end of output that follows is
                // waited for, not a process that outlived the executor.
                kill_tree();
            } else if (auto* t = std::get_if<in::Tick>(&m); t && t->id == deadline) {
                timed_out = true;
            }
        }
        if (timed_out && !exited) {
            log::target(kTarget)->warn("Executor didn't stop in time; terminating it");
            kill_tree();
            co_await wait_exit();
        }
    }

    SupervisorInputs in_;
    asio::any_io_executor ex_;
    std::shared_ptr<Inbox> inbox_;
    std::shared_ptr<ChildProcess> child_;
    std::uint64_t run_ = 0;
    std::uint64_t tick_ = 0;
    bool stdout_ended_ = false;
    bool no_restart_ = false;
    std::string last_token_sent_;
    // What the running executor has not yet been sent of the line being written.
    std::string unwritten_;
    // Lines queued while no run was reading them; the next run writes them after its first two.
    std::deque<std::string> pending_lines_;
};

}  // namespace

asio::awaitable<void> supervise_executor(SupervisorInputs inputs) {
    auto done = inputs.done;
    Supervisor supervisor(std::move(inputs), co_await asio::this_coro::executor);
    bool failed = false;
    try {
        co_await supervisor.run();
    } catch (const std::exception& e) {
        log::target(kTarget)->error("Executor supervisor failed: {}", e.what());
        failed = true;
    } catch (...) {
        log::target(kTarget)->error("Executor supervisor failed");
        failed = true;
    }
    if (failed) supervisor.abandon();
    supervisor.close();
    done->set();
}

}  // namespace korimel

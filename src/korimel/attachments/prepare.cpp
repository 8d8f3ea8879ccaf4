/*
 * Runs the media engine as a child process under asio coroutines and turns its output into an
 * AttachmentPrepared. run_prepare_job spawns the child, closes its input and discards its error
 * output in a detached coroutine. It then races two joined tasks against a deadline timer: one
 * reads the output to its end, the other waits for exit plus a short drain. Those two share a
 * Reading and a drain timer, and whichever ends first wakes the other: the reader cancels the
 * timer, the exit watcher cancels the pending read. judge_media_output picks the verdict from the
 * first JSON line of what was read.
 */
#include "korimel/attachments/prepare.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/process.hpp"
#include "runtime/utf8.hpp"

namespace korimel::attachments {

namespace {

using asio::experimental::as_tuple;

// Kills what is left of the engine and what it started however the job ends, an abort included.
struct TreeKiller {
    std::shared_ptr<platform::ChildProcess> child;
    // Runs on every way out of run_prepare_job's frame, including the exception thrown when the
    // job is aborted.
    ~TreeKiller() {
        if (child) child->kill();
    }
};

// Shared by read_to_end and end_then_stop_reading. failed is set only by a read error other than
// end of output or cancellation.
struct Reading {
    std::string output;
    bool done = false;
    bool failed = false;
};

asio::awaitable<void> read_to_end(std::shared_ptr<asio::posix::stream_descriptor> fd, std::shared_ptr<Reading> reading,
                                  std::shared_ptr<asio::steady_timer> drain) {
    char buffer[16384];
    for (;;) {
        auto [ec, n] = co_await fd->async_read_some(asio::buffer(buffer), as_tuple(asio::use_awaitable));
        // The n bytes are kept before the error is looked at, so a read that ends with an error
        // loses nothing it delivered.
        reading->output.append(buffer, n);
        if (!ec) continue;
        // Cancelled by the drain limit: what was read counts. End of output is the normal end.
        if (ec != asio::error::eof && ec != asio::error::operation_aborted) reading->failed = true;
        break;
    }
    reading->done = true;
    // Wakes end_then_stop_reading if it is waiting on the drain. If it has not started that wait,
    // it sees done and skips the wait.
    drain->cancel();
}

// Discards the engine's error output, so that it never blocks on a full pipe.
asio::awaitable<void> discard(std::shared_ptr<asio::posix::stream_descriptor> fd) {
    char buffer[4096];
    for (;;) {
        auto [ec, n] = co_await fd->async_read_some(asio::buffer(buffer), as_tuple(asio::use_awaitable));
        // Any error, end of output included, ends the discarding.
        if (ec) co_return;
    }
}

asio::awaitable<void> end_then_stop_reading(std::shared_ptr<platform::ChildProcess> child,
                                            std::shared_ptr<Reading> reading, std::shared_ptr<asio::steady_timer> drain,
                                            std::chrono::milliseconds drain_after_exit) {
    // Exit of the engine itself. A grandchild may still hold the output open.
    co_await child->wait();
    if (!reading->done) {
        // The wait lasts at most drain_after_exit, for example 500 ms, and ends early when
        // read_to_end cancels the timer. The wait's error is ignored either way.
        drain->expires_after(drain_after_exit);
        co_await drain->async_wait(as_tuple(asio::use_awaitable));
    }
    // What still holds the output now is no part of the answer.
    child->kill();
    asio::error_code ignored;
    // read_to_end then sees operation_aborted, which does not count as a failure, so the bytes
    // read so far are still judged.
    if (!reading->done) child->output->cancel(ignored);
}

}  // namespace

// ordered_json keeps the insertion order, so the keys come out as id, status, message, meta.
nlohmann::ordered_json attachment_prepared_json(const AttachmentPrepared& result) {
    nlohmann::ordered_json out;
    out["id"] = result.id;
    out["status"] = result.status;
    out["message"] = result.message ? nlohmann::ordered_json(*result.message) : nlohmann::ordered_json(nullptr);
    out["meta"] = result.meta;
    return out;
}

AttachmentPrepared prepared_failed(std::string id, std::string_view message) {
    return {std::move(id), "failed", std::string(message), nullptr};
}

AttachmentPrepared prepared_cancelled(std::string id) { return {std::move(id), "cancelled", std::nullopt, nullptr}; }

AttachmentPrepared judge_media_output(std::string id, std::string_view output) {
    const std::string text = utf8::decode_lossy(output);
    std::size_t start = 0;
    // Splits the text on "\n" and drops a trailing "\r". The `<=` lets the last piece, even an
    // empty one, be looked at once. For example, empty output gives one empty line, which does not
    // parse, and ends in kEngineNoResult.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        std::string_view line(text.data() + start, (last ? text.size() : end) - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = last ? text.size() + 1 : end + 1;
        // Parsing with exceptions off: a line that is not JSON comes back discarded and is
        // skipped.
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (value.is_discarded()) continue;
        const bool object = value.is_object();
        if (object && value.contains("status") && value["status"] == "ready") {
            nlohmann::json meta = value.contains("meta") ? value["meta"] : nlohmann::json(nullptr);
            return {std::move(id), "ready", std::nullopt, std::move(meta)};
        }
        if (object && value.contains("message") && value["message"].is_string())
            return prepared_failed(std::move(id), value["message"].get<std::string>());
        // Any other JSON value decides too. For example, a line "42", or an object without
        // "status" or a string "message", fails with kFileNotReadable.
        return prepared_failed(std::move(id), kFileNotReadable);
    }
    return prepared_failed(std::move(id), kEngineNoResult);
}

asio::awaitable<AttachmentPrepared> run_prepare_job(ModuleCommand command, std::string id, PrepareLimits limits) {
    using namespace asio::experimental::awaitable_operators;
    auto ex = co_await asio::this_coro::executor;
    auto spawned = platform::ChildProcess::spawn(
        ex, platform::SpawnSpec{command.program, command.arguments, command.working_dir, command.environment});
    if (!spawned) co_return prepared_failed(std::move(id), kEngineCouldNotStart);
    auto child = *spawned;
    TreeKiller killer{child};
    asio::error_code ignored;
    child->input->close(ignored);  // the engine reads nothing
    asio::co_spawn(ex, discard(child->errors), asio::detached);

    auto reading = std::make_shared<Reading>();
    auto drain = std::make_shared<asio::steady_timer>(ex);
    asio::steady_timer deadline(ex, limits.time_limit);
    // The variant holds index 0 when both the reader and the exit watcher finished, and index 1
    // when the deadline fired first. Whichever side of `||` completes first cancels the other.
    auto outcome = co_await ((read_to_end(child->output, reading, drain) &&
                              end_then_stop_reading(child, reading, drain, limits.drain_after_exit)) ||
                             deadline.async_wait(as_tuple(asio::use_awaitable)));
    // An abort reaches the reads and waits above as an ordinary cancellation; it must end the job
    // without an answer, not have what was read so far judged.
    auto state = co_await asio::this_coro::cancellation_state;
    // Thrown before child->end(), so the stack unwinds through TreeKiller, which kills the tree.
    if (state.cancelled() != asio::cancellation_type::none) throw asio::system_error(asio::error::operation_aborted);
    // The answer comes once nothing of the engine's tree is left.
    co_await child->end();
    // A timeout is reported before a read failure.
    if (outcome.index() == 1) co_return prepared_failed(std::move(id), kPreparingTookTooLong);
    if (reading->failed) co_return prepared_failed(std::move(id), kEngineStopped);
    co_return judge_media_output(std::move(id), reading->output);
}

}  // namespace korimel::attachments

/*
 * Runs the helper's app test for one supported application as a cancellable coroutine and reduces
 * its outcome to an AppTestResult. run_app_test registers the test in AppsState, starts the helper
 * and reads its output as JSON lines. Progress stages go to the page's channel, and the last
 * result event is kept. A cancel or the deadline stops the helper early; otherwise its exit is
 * awaited, and stderr is read only when no result arrived. The preview path is opened under
 * ownership checks and turned into a PNG data URL.
 */
#include "korimel/apps/app_test.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <cmath>
#include <csignal>
#include <filesystem>

#include "korimel/app_handle.hpp"
#include "korimel/apps/build.hpp"
#include "korimel/apps/helper.hpp"
#include "korimel/apps/icons.hpp"
#include "korimel/apps/records.hpp"
#include "korimel/apps/state.hpp"
#include "korimel/apps/supported.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/lines.hpp"
#include "platform/process.hpp"
#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel {
namespace {

using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "korimel_lib::korimel::apps";
// Only these stages are forwarded to the page; any other stage name from the helper is dropped.
constexpr std::array<std::string_view, 4> kStages{"starting_app", "building_scene", "saving", "checking"};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Removes the test's own entry however the test ends; a newer test's entry stays.
struct TestRegistration {
    std::shared_ptr<AppsState> apps;
    std::string id;
    std::uint64_t token;
    // The token makes finish_test leave alone an entry that a later test of the same id
    // registered.
    ~TestRegistration() { apps->finish_test(id, token); }
};

asio::awaitable<void> sleep_for(std::chrono::milliseconds span) {
    asio::steady_timer timer(co_await asio::this_coro::executor, span);
    // as_tuple turns a cancellation into a returned error code instead of an exception, so losing
    // a || race ends the sleep quietly.
    co_await timer.async_wait(as_tuple(asio::use_awaitable));
}

asio::awaitable<bool> wait_cancel(runtime::OneShotReceiver<bool>& cancel) {
    // The received value is discarded; the true result only gives the race in run_app_test a
    // branch that means cancelled.
    co_await cancel.receive();
    co_return true;
}

// The next line of the output; nothing at its end, on a read error, or when the line is not
// UTF-8 (the helper's output is then no longer trusted to be lines).
asio::awaitable<std::optional<std::string>> next_line(std::shared_ptr<platform::ChildProcess> child,
                                                      std::string& pending) {
    // The buffer is capped at kMaxLineBytes, so an overlong line ends in an error and nullopt.
    // Bytes read past the newline stay in pending for the next call.
    auto [ec, n] = co_await asio::async_read_until(
        *child->output, asio::dynamic_buffer(pending, platform::kMaxLineBytes), '\n', as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    // n includes the newline, so n - 1 drops it; a trailing CR is stripped next, so CRLF output
    // reads the same.
    std::string line = pending.substr(0, n - 1);
    pending.erase(0, n);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!utf8::valid(line)) co_return std::nullopt;
    co_return line;
}

asio::awaitable<void> collect_errors(std::shared_ptr<platform::ChildProcess> child,
                                     std::shared_ptr<runtime::OneShotSender<std::string>> done) {
    done->send(co_await read_helper_stream(child->errors, kHelperStderrLimit));
}

// Asks a helper that understands "stop" to end its test; ends the process tree of any other,
// or of one that does not stop in time.
asio::awaitable<void> stop_test_helper(std::shared_ptr<platform::ChildProcess> child, Support support,
                                       const AppsTimings& timings) {
    // Cancellation is reset so the stop still runs to completion when the test itself was
    // cancelled.
    co_await asio::this_coro::reset_cancellation_state();
    if (support != Support::yes) {
        co_await end_process_tree(child, timings.stop_wait);
        co_return;
    }
    // "stop" goes only to a helper known to support the test. If the write fails or the helper
    // does not exit within stop_wait, its tree is ended with no further wait.
    bool written = false;
    if (child->input->is_open()) written = co_await platform::write_line(*child->input, "stop");
    if (written) {
        const auto exit = co_await wait_helper_exit(child, timings.stop_wait);
        if (exit) {
            // What the helper left behind would hold its output and the application open.
            child->signal_group(SIGTERM);
            co_return;
        }
    }
    co_await end_process_tree(child, std::chrono::milliseconds::zero());
}

Result<RawResult> read_raw_result(const nlohmann::json& value) {
    // v[i] matches the i-th listed name: v[0] is ok, v[2] is seconds, and so on.
    auto fields = record_fields(value, {"ok", "version", "seconds", "preview", "reason", "detail"});
    if (!fields) return fail(ErrorKind::internal, fields.error());
    const auto& v = fields->values;
    if (!v[0] || !v[0]->is_boolean()) return fail(ErrorKind::internal, "ok");
    RawResult raw{.ok = v[0]->get<bool>()};
    // seconds may be missing or null; any other non-number rejects the whole result.
    if (v[2] && !v[2]->is_null()) {
        if (!v[2]->is_number()) return fail(ErrorKind::internal, "seconds");
        raw.seconds = v[2]->get<double>();
    }
    // Entries 0 and 2 are null because ok and seconds are read above; the loop fills the four
    // optional texts through this table.
    std::optional<std::string>* texts[] = {nullptr, &raw.version, nullptr, &raw.preview, &raw.reason, &raw.detail};
    for (std::size_t i : {1u, 3u, 4u, 5u}) {
        auto text = optional_text(v[i]);
        if (!text) return fail(ErrorKind::internal, text.error());
        *texts[i] = *text;
    }
    return raw;
}

}  // namespace

std::optional<TestLine> parse_test_line(std::string_view line) {
    // Anything other than a JSON object with a known event and readable fields gives nullopt,
    // which run_app_test skips.
    auto value = json::parse_strict(line);
    if (!value || !value->is_object()) return std::nullopt;
    const std::string* event = json::string_member(*value, "event");
    if (!event) return std::nullopt;
    if (*event == "progress") {
        const std::string* stage = json::string_member(*value, "stage");
        if (!stage) return std::nullopt;
        return TestLine{TestProgress{*stage}, std::nullopt};
    }
    if (*event == "result") {
        auto raw = read_raw_result(*value);
        if (!raw) return std::nullopt;
        return TestLine{std::nullopt, std::move(*raw)};
    }
    return std::nullopt;
}

std::optional<std::string> read_test_preview(std::string_view path_text, std::string_view id) {
    const std::filesystem::path path{std::string(path_text)};
    // Only an absolute path named "<id>.png" directly inside the preview folder is considered.
    if (path_text.empty() || path_text.front() != '/') return std::nullopt;
    if (path.filename() != std::string(id) + ".png") return std::nullopt;
    const auto folder = path.parent_path();
    if (folder.filename() != kPreviewFolderName) return std::nullopt;

    // Nobody else may be able to swap the file for a link or another file: the folder must be
    // this user's and closed to everyone else's writes, and neither it nor the file a link.
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat dir_info {};
    if (dir.fd < 0 || ::fstat(dir.fd, &dir_info) != 0) return std::nullopt;
    if (dir_info.st_uid != ::geteuid() || (dir_info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
    // openat on the checked folder descriptor keeps the lookup inside that folder, O_NOFOLLOW
    // refuses a final link, and O_NONBLOCK keeps a FIFO from blocking the open.
    Fd file{::openat(dir.fd, path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // A file over kPreviewLimit is refused before any read.
    if (static_cast<std::uintmax_t>(info.st_size) > kPreviewLimit) return std::nullopt;

    std::string bytes;
    char buffer[65536];
    for (;;) {
        const auto n = ::read(file.fd, buffer, sizeof buffer);
        // EINTR retries the read; any other read error drops the preview.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kPreviewLimit) return std::nullopt;  // grew while read
    }
    return png_data_url(bytes);
}

// Rounds to one decimal, e.g. 12.345 becomes 123.45, then 123, then 12.3.
double round_test_seconds(double seconds) { return std::round(seconds * 10.0) / 10.0; }

AppTestResult app_test_result_from_raw(std::string_view id, const RawResult& raw) {
    // The helper's detail is only logged; it never reaches the result.
    if (raw.detail && !raw.detail->empty()) log::target(kLogTarget)->warn("Testing {} failed: {}", id, *raw.detail);
    const auto preview = raw.preview ? read_test_preview(*raw.preview, id) : std::nullopt;
    // A preview that fails its checks becomes null without failing the test; a failed result
    // without a reason gets "failed".
    if (raw.ok) return AppTestResult{true, std::string(id), raw.version, raw.seconds, preview, std::nullopt};
    return AppTestResult{false,       std::string(id), raw.version,
                         raw.seconds, preview,         raw.reason ? raw.reason : std::optional<std::string>("failed")};
}

nlohmann::ordered_json write_app_test_result(const AppTestResult& result) {
    auto text = [](const std::optional<std::string>& t) {
        return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
    };
    // ordered_json keeps insertion order, so the page gets ok, id, version, seconds, preview and
    // reason in that order, with null for absent values.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["ok"] = result.ok;
    out["id"] = result.id;
    out["version"] = text(result.version);
    out["seconds"] = result.seconds ? nlohmann::ordered_json(*result.seconds) : nlohmann::ordered_json(nullptr);
    out["preview"] = text(result.preview);
    out["reason"] = text(result.reason);
    return out;
}

asio::awaitable<Result<AppTestResult>> run_app_test(std::shared_ptr<Korimel> ko, std::string id,
                                                    std::shared_ptr<Channel> on_stage) {
    KO_CO_TRY(require_supported_app(id));
    auto snapshot = KO_CO_TRY(snapshot_workspace_store(*ko));
    auto command = KO_CO_TRY(helper_command(*ko, {"apps", "--test", id, "--timeout", "300"}, snapshot));

    auto ex = co_await asio::this_coro::executor;
    auto apps = ko->apps;
    const auto& timings = apps->timings;
    auto [cancel_sender, cancel] = runtime::oneshot<bool>(ex);
    const auto token = apps->next_test_token();
    // A second test of an id that is already running is refused before the helper starts; from
    // here the guard ends the entry on every return path.
    if (!apps->register_test(id, token, std::move(cancel_sender))) co_return fail(ErrorKind::executor, kAlreadyTesting);
    TestRegistration registration{apps, id, token};

    // Support is queried before the clock starts, so that query is not counted in the reported
    // seconds.
    const Support support = helper_supports(co_await query_helper_build(ko), "apps.test");
    const auto started = Clock::now();
    auto failed = [&](std::string reason) {
        const std::chrono::duration<double> spent = Clock::now() - started;
        return AppTestResult{
            false, id, std::nullopt, round_test_seconds(spent.count()), std::nullopt, std::move(reason)};
    };
    auto child = KO_CO_TRY(start_helper(ex, command, true));

    // Stderr is drained in a detached coroutine from the start, so a full error pipe cannot stall
    // the helper while its output is read.
    auto [errors_sender, errors] = runtime::oneshot<std::string>(ex);
    asio::co_spawn(
        ex, collect_errors(child, std::make_shared<runtime::OneShotSender<std::string>>(std::move(errors_sender))),
        asio::detached);
    asio::steady_timer deadline(ex, timings.test_deadline);

    std::optional<RawResult> pending;
    std::string buffered;
    std::optional<std::string> stopped;  // the reason when the test was stopped
    for (;;) {
        // Each round races the next line, a cancel and the deadline: index 0 is the line, 1 the
        // cancel, 2 the deadline. The one timer spans all rounds, so it bounds the whole test.
        auto next = co_await (next_line(child, buffered) || wait_cancel(cancel) ||
                              deadline.async_wait(as_tuple(asio::use_awaitable)));
        if (next.index() == 1)
            stopped = "cancelled";
        else if (next.index() == 2)
            stopped = "timed_out";
        if (stopped) break;
        const auto& line = std::get<0>(next);
        if (!line) break;
        auto decoded = parse_test_line(trim_white_space(*line));
        if (!decoded) continue;
        if (decoded->progress) {
            const auto& stage = decoded->progress->stage;
            if (on_stage && std::ranges::find(kStages, stage) != kStages.end())
                on_stage->send(nlohmann::ordered_json(stage));
        } else if (decoded->result) {
            // A later result replaces an earlier one, and reading goes on until the output ends.
            pending = std::move(decoded->result);
        }
    }
    if (stopped) {
        co_await stop_test_helper(child, support, timings);
        // A stopped test reports "cancelled" or "timed_out" with the elapsed seconds, even if a
        // result line had already arrived.
        co_return failed(*stopped);
    }

    std::optional<int> exit_code;
    const auto exit = co_await wait_helper_exit(child, timings.exit_wait);
    // exit_code stays empty when the helper does not exit within exit_wait, and its process tree
    // is then ended.
    if (exit)
        exit_code = exit->code;
    else
        co_await end_process_tree(child, std::chrono::milliseconds::zero());
    if (pending) co_return app_test_result_from_raw(id, *pending);

    // A process the helper left behind can hold its error stream open: the text is waited for
    // only so long.
    std::string error_text;
    {
        auto outcome = co_await (errors.receive() || sleep_for(timings.stderr_wait));
        if (outcome.index() == 0 && std::get<0>(outcome)) error_text = *std::get<0>(outcome);
    }
    log::target(kLogTarget)
        ->warn("Testing {}: no result (exit {}): {}", id, exit_text(exit_code), trim_white_space(error_text));
    // Unsupported when the build says no, or when it is unknown and the helper exited with 2; an
    // unknown build with exit 1 gives "failed".
    const bool unsupported = support == Support::no || (support == Support::unknown && exit_code == 2);
    co_return failed(unsupported ? "unsupported" : "failed");
}

void cancel_app_test(Korimel& ko, const std::string& id) { ko.apps->cancel_test(id); }

}  // namespace korimel

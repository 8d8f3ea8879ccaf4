/*
 * Runs an update from check to install. run_update_task asks the endpoint for a manifest and
 * streams the release into memory while publishing throttled Downloading phases. It then checks
 * the minisign signature and the version in the trusted comment, writes the archive to the
 * download folder and hands it to the state as pending before setting Ready.
 * install_pending_update later takes that pending release, installs it on a thread pool, deletes
 * the archive and answers the executable to restart into. Every failure path sets a Failed phase
 * that names the step.
 */
#include "korimel/updates/task.hpp"

#include <fmt/format.h>
#include <charconv>

#include "korimel/api/http_client.hpp"
#include "korimel/atomic_file.hpp"
#include "korimel/updates/install.hpp"
#include "korimel/updates/manifest.hpp"
#include "korimel/updates/minisign.hpp"
#include "korimel/updates/progress.hpp"
#include "korimel/updates/state.hpp"
#include "korimel/updates/unpack.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"

namespace korimel::updates {

namespace {

// A check may wait at most this long without data, set as the request's idle time-out.
constexpr std::chrono::seconds kCheckTimeout{30};
// The download's own limit. The client has no overall time-out (it would cut a slow but
// moving transfer); a download that stalls this long has failed.
constexpr std::chrono::seconds kDownloadTimeout{1800};

auto updates_log() { return log::target("korimel_lib::commands::updates"); }

std::string transport_text(const TransportFailure& failure) {
    std::string text;
    // Causes are joined with ": " in their order; for example, "connect" and "refused" give
    // "connect: refused".
    for (const auto& cause : failure.causes) text += (text.empty() ? "" : ": ") + cause;
    // With no causes, the timed_out flag picks one of the two fixed texts.
    if (text.empty()) text = failure.timed_out ? "timed out" : "the transfer failed";
    return text;
}

std::optional<std::uint64_t> content_length(const HttpHead& head) {
    auto value = head.header("Content-Length");
    std::uint64_t n = 0;
    // A missing header, or one that does not start with decimal digits, leaves the total unknown.
    if (!value || std::from_chars(value->data(), value->data() + value->size(), n).ec != std::errc{})
        return std::nullopt;
    return n;
}

asio::awaitable<std::expected<std::optional<Release>, UpdaterFailure>> check(HttpClient& client,
                                                                             const std::optional<UpdaterConfig>& config,
                                                                             const Platform& platform,
                                                                             const std::string& version) {
    // A missing config or an empty endpoint counts as FailureGroup::other, not as a transport
    // failure.
    if (!config || config->endpoint.empty())
        co_return std::unexpected(UpdaterFailure{FailureGroup::other, "No update endpoint is configured."});
    HttpRequest request;
    request.url = fill_endpoint(config->endpoint, platform, version);
    request.headers.emplace_back("Accept", "application/json");
    request.idle_timeout = kCheckTimeout;
    auto answer = co_await client.send(std::move(request));
    if (!answer) co_return std::unexpected(UpdaterFailure{FailureGroup::transport, transport_text(answer.error())});
    // The https rule is decided by the configured endpoint as written, placeholders included, not
    // by the filled URL.
    co_return read_manifest(answer->head.status, answer->body, platform, version,
                            config->endpoint.starts_with("https://"));
}

// Held through a shared_ptr by both sinks and by the coroutine, so each of them can reach it until
// the last one lets go.
struct Download {
    std::uint16_t status = 0;
    std::optional<std::uint64_t> total;
    std::string bytes;
    ProgressThrottle progress;
};

asio::awaitable<std::expected<std::string, UpdaterFailure>> download(HttpClient& client, const Release& release,
                                                                     UpdateState& state) {
    HttpRequest request;
    request.url = release.url;
    request.headers.emplace_back("Accept", "application/octet-stream");
    request.idle_timeout = kDownloadTimeout;
    // The body is capped at kMaxReleaseBytes, since the whole release is held in memory in bytes.
    request.max_body = kMaxReleaseBytes;
    auto got = std::make_shared<Download>();
    // NOTE: named sinks: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    HttpClient::HeadSink on_head = [got](const HttpHead& head) {
        got->status = head.status;
        // The total is taken once from the head and used for every progress calculation after it.
        got->total = content_length(head);
    };
    HttpClient::ChunkSink on_chunk = [got, &state, version = release.version](std::string_view chunk) {
        // Bytes under a status outside 200 to 299 are neither kept nor counted; the status test
        // after the stream reports the failure.
        if (got->status < 200 || got->status > 299) return true;  // an error page: not progress
        got->bytes.append(chunk);
        // A phase is published only when the throttle allows it. With a 10 MiB total (10485760
        // bytes), that is once per whole percent, about every 104858 bytes; without a total, it is
        // once per 512 KiB block.
        if (got->progress.add(chunk.size(), got->total))
            state.set_phase(phase::Downloading{
                version, static_cast<double>(got->progress.downloaded()),
                got->total ? std::optional<double>(static_cast<double>(*got->total)) : std::nullopt});
        return true;
    };
    auto result = co_await client.stream(std::move(request), std::move(on_head), std::move(on_chunk));
    if (!result) co_return std::unexpected(UpdaterFailure{FailureGroup::transport, transport_text(result.error())});
    // A transfer that completed can still carry an error status, so the status from the head is
    // checked here.
    if (got->status < 200 || got->status > 299)
        co_return std::unexpected(UpdaterFailure{
            FailureGroup::transport, fmt::format("The download of {} answered {}.", release.url, got->status)});
    co_return std::move(got->bytes);
}

std::expected<void, UpdaterFailure> verify(const std::optional<UpdaterConfig>& config, const Release& release,
                                           std::string_view bytes) {
    // A key that cannot be parsed counts as a configuration failure (group other), not as a
    // signature failure.
    auto key = parse_minisign_key(config ? config->public_key : "");
    if (!key) return std::unexpected(UpdaterFailure{FailureGroup::other, key.error()});
    auto trusted = verify_minisign(*key, release.signature, bytes);
    if (!trusted) return std::unexpected(UpdaterFailure{FailureGroup::signature, trusted.error()});
    // The trusted comment binds the signature to one version: an older signed release cannot be
    // offered under a newer version's name.
    if (trusted_field(*trusted, "version") != release.version)
        return std::unexpected(UpdaterFailure{FailureGroup::signature, "The signature names another version."});
    return {};
}

// Every download-step failure goes through here: one warning line, then a Failed phase at the
// download step with its reason derived from the failure group.
void fail_download(UpdateState& state, const UpdaterFailure& failure) {
    updates_log()->warn("Downloading the update failed: {}", without_url_queries(failure.text));
    state.set_phase(phase::Failed{UpdateStep::download, reason_for(failure.group, UpdateStep::download)});
}

}  // namespace

asio::awaitable<void> run_update_task(std::shared_ptr<UpdateState> state, std::shared_ptr<HttpClient> client,
                                      std::string current_version) {
    const Platform platform = this_platform();
    auto found = co_await check(*client, state->config(), platform, current_version);
    // fail_download returns void, so co_return of its call runs it and then ends the coroutine.
    if (!found) co_return fail_download(*state, found.error());
    // A manifest that offers nothing newer is published as unavailable, separate from network
    // failures.
    if (!*found) {
        updates_log()->warn("The update server has no newer version for this computer");
        co_return state->set_phase(phase::Failed{UpdateStep::download, UpdateFailure::unavailable});
    }
    // Moved into a const local; found is not used after this.
    const Release release = std::move(**found);
    updates_log()->info("Downloading update {}", release.version);
    // Zero progress with an unknown total is published at once, before the download's head
    // arrives.
    state->set_phase(phase::Downloading{release.version, 0.0, std::nullopt});

    auto bytes = co_await download(*client, release, *state);
    if (!bytes) co_return fail_download(*state, bytes.error());
    // The signature is checked on the bytes in memory before anything is written, so an unverified
    // archive never reaches the download folder.
    if (auto verified = verify(state->config(), release, *bytes); !verified)
        co_return fail_download(*state, verified.error());
    updates_log()->info("Update {} downloaded and verified", release.version);

    // Nothing is ready unless it was kept: a release that cannot be written is a failure, not a
    // ready phase with nothing to install.
    const auto archive = state->download_dir() / (release.version + ".tar.gz");
    // The archive is named after the version; for example, version 2.1.0 becomes "2.1.0.tar.gz" in
    // the download folder.
    std::error_code ec;
    // Its error is not checked; only the write below decides whether the release was kept.
    std::filesystem::create_directories(state->download_dir(), ec);
    // The bytes are handed to replace_file with a ".part" sibling, such as "2.1.0.tar.gz.part",
    // next to the final path.
    if (auto kept = files::replace_file(archive, archive.string() + ".part", *bytes); !kept)
        co_return fail_download(
            *state, UpdaterFailure{FailureGroup::other, "The update could not be kept: " + kept.error().reason});
    // The release is kept before Ready is published, so a page that sees Ready and asks to install
    // finds the pending update.
    state->keep(PendingUpdate{release.version, archive});
    state->set_phase(phase::Ready{release.version});
}

asio::awaitable<Result<std::filesystem::path>> install_pending_update(std::shared_ptr<UpdateState> state,
                                                                      asio::thread_pool& pool,
                                                                      std::filesystem::path running_executable) {
    // take empties the pending slot, so a second install call during this one gets a conflict with
    // kNothingToInstall.
    auto pending = state->take();
    if (!pending) co_return fail(ErrorKind::conflict, kNothingToInstall);
    // Installing is published only once a pending update was taken; with none, the phase is left
    // as it was.
    state->set_phase(phase::Installing{pending->version});

    std::expected<std::filesystem::path, UpdaterFailure> installed;
    try {
        // NOTE: a named job: g++ 12 destroys a lambda temporary inside a co_await expression twice.
        auto job = [pending = *pending, exe = std::move(running_executable)] {
            auto done = install_release(exe, pending.version, pending.archive);
            std::error_code ec;
            // The archive is removed whether the install succeeded or not, so a failed install
            // needs a new download before it can be tried again.
            std::filesystem::remove(pending.archive, ec);
            return done;
        };
        installed = co_await runtime::run_blocking(pool, std::move(job));
    } catch (...) {
        state->set_phase(phase::Failed{UpdateStep::install, UpdateFailure::install});
        co_return fail(ErrorKind::internal, kCouldNotInstall);
    }
    if (!installed) {
        // Install failures are logged as errors, while download failures are logged as warnings.
        updates_log()->error("Installing the update failed: {}", without_url_queries(installed.error().text));
        state->set_phase(phase::Failed{UpdateStep::install, reason_for(installed.error().group, UpdateStep::install)});
        co_return fail(ErrorKind::internal, kCouldNotInstall);
    }
    updates_log()->info("Update installed; restarting");
    // The caller receives the path to restart into; the phase stays Installing.
    co_return *installed;
}

}  // namespace korimel::updates

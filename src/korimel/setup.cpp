// Each area wires its own part of the state in its own block below, in start-up order. A block
// may fail with the message that ends start-up; parts whose area is not built stay null.
#include "korimel/setup.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "korimel/api/request.hpp"
#include "korimel/api/url.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/apps/state.hpp"
#include "korimel/atomic_file.hpp"
#include "korimel/attachments/store.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/executor/approvals.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/executor/status_pacer.hpp"
#include "korimel/preferences/preferences.hpp"
#include "korimel/recovery/recovery.hpp"
#include "korimel/updates/install.hpp"
#include "korimel/updates/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/credentials.hpp"
#include "platform/services.hpp"
#include "runtime/expected.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"

namespace korimel {

namespace {

// Service URLs: the API base URL (its failure's message ends start-up; log "Korimel API: {}"
// under korimel_lib::korimel) and the portal URL (KORIMEL_PORTAL_URL or the built-in one; log
// "Korimel portal: {}"). Fills ko.api_base and ko.portal_url.
Result<void> setup_service_urls(Korimel& ko, const SetupInputs&) {
    auto api = api_base_url();
    if (!api) return fail(ErrorKind::internal, api.error());
    ko.api_base = api->text;
    auto log = log::target("korimel_lib::korimel");
    log->info("Korimel API: {}", trim_trailing_slash(api->text));
    auto portal = portal_url();
    if (!portal) return fail(ErrorKind::internal, portal.error());
    ko.portal_url = *portal;
    log->info("Korimel portal: {}", *portal);
    return {};
}

// The API base as checked by setup_service_urls.
Result<BaseUrl> checked_api_base(const Korimel& ko) {
    auto api = validate_base_url(ko.api_base, kApiUrlVariable, kApiLabel);
    if (!api) return fail(ErrorKind::internal, api.error());
    return *api;
}

// The credential store the platform services bring (the keychain; tests bring their own) and
// the one HTTP client (version header, user agent, connect time-out, HTTPS only for an https API
// base). Fills ko.credentials and ko.http.
Result<void> setup_network(Korimel& ko, const SetupInputs& in) {
    ko.credentials = in.services ? in.services->credentials : nullptr;
    if (!ko.credentials) return fail(ErrorKind::storage, platform::kCredentialOpenFailed);
    auto api = KO_TRY(checked_api_base(ko));
    ko.http = KO_TRY(make_http_client(in.package_version, api, in.test_ca_file));
    return {};
}

// The session store, signed out, holding notifiers.session_expired; then the renewal loop
// spawned, detached, on in.runtime, and the keychain lookup of the refresh token begun on its
// blocking pool. Fills ko.session.
Result<void> setup_session(Korimel& ko, const SetupInputs& in, const Notifiers& notifiers) {
    auto api = KO_TRY(checked_api_base(ko));
    ko.session =
        std::make_shared<SessionStore>(ServiceConnection{api, ko.http}, ko.credentials, notifiers.session_expired);
    if (in.runtime) {
        asio::co_spawn(in.runtime->executor(), run_session_refresh_loop(ko.session), asio::detached);
        // The sign-in screen's first question is whether a session can be restored: the keychain
        // answers over D-Bus while the page loads, not after it asks.
        ko.session->begin_launch_lookup();
        asio::post(in.runtime->blocking_pool(), [session = ko.session] { session->run_launch_lookup(); });
    }
    return {};
}

// The executor manager with notifiers.executor_status and the approvals file
// ko.data_dir / "session-approvals.json" (not read here). Fills ko.executor.
Result<void> setup_executor(Korimel& ko, const SetupInputs& in, const Notifiers& notifiers) {
    auto emit = notifiers.executor_status;
    StatusNotifier publish = [emit](const ExecutorSnapshot& snapshot) {
        if (emit) emit(serialize_executor_snapshot(snapshot));
    };
    // A burst of control lines is published once a frame, not once a line.
    if (in.runtime) publish = paced(std::make_shared<StatusPacer>(in.runtime->executor(), std::move(publish)));
    ko.executor =
        std::make_shared<ExecutorManager>(std::move(publish), ko.data_dir / kSessionApprovalsFile, ExecutorTimings{},
                                          in.runtime ? &in.runtime->blocking_pool() : nullptr);
    return {};
}

// The update state with notifiers.update as its notifier and the updater's settings; verified
// releases wait in the data folder's "updates", which each start empties (a release kept but
// not installed, or a download cut short, is of no use once the program restarted). Updates are
// on only for a copy that can replace itself. A program that started from its install root's
// current version drops the versions it replaced. Fills ko.updates.
Result<void> setup_updates(Korimel& ko, const SetupInputs& in, const Notifiers& notifiers) {
    std::optional<updates::UpdaterConfig> config;
    if (in.updater.is_object()) {
        const auto& endpoints = in.updater.value("endpoints", nlohmann::json::array());
        config =
            updates::UpdaterConfig{.endpoint = endpoints.is_array() && !endpoints.empty() && endpoints[0].is_string()
                                                   ? endpoints[0].get<std::string>()
                                                   : "",
                                   .public_key = in.updater.value("pubkey", std::string())};
    }
    auto root = updates::replaceable_root(in.executable);
    if (!root && updates::updates_enabled_flag().load(std::memory_order_acquire))
        log::target("korimel_lib::commands::updates")->info("Updates are off: {}", root.error());
    ko.updates = std::make_shared<updates::UpdateState>(
        notifiers.update, std::move(config), ko.data_dir / "updates", updates::updates_enabled_flag(),
        root ? updates::SelfReplacement::possible : updates::SelfReplacement::impossible);
    std::error_code ec;
    std::filesystem::remove_all(ko.updates->download_dir(), ec);
    if (root) updates::remove_old_versions(in.executable);
    return {};
}

// The workspace store read from ko.workspaces_path (never fails: a missing or damaged file
// gives an empty store). Fills ko.workspaces.
Result<void> setup_workspaces(Korimel& ko, const SetupInputs&) {
    ko.workspaces = std::make_shared<WorkspaceState>(load_workspace_store(ko.workspaces_path));
    return {};
}

// What writers killed halfway left (the atomic writer's temporaries beside their targets): those
// of the data folder's own files and of the recovery folder, and the attachment stores' of the
// project folders on this computer. Only our own temporary names are touched. Needs
// ko.workspaces; never fails.
Result<void> setup_stray_temporaries(Korimel& ko, const SetupInputs&) {
    const std::filesystem::path data = ko.data_dir;
    const std::array<std::filesystem::path, 3> own = {preferences_temporary(data / kPreferencesFile),
                                                      workspace_store_temporary(ko.workspaces_path),
                                                      session_approvals_temporary(data / kSessionApprovalsFile)};
    std::size_t removed = files::remove_stray_temporaries(data, [&](std::string_view name) {
        return std::ranges::any_of(own, [&](const auto& path) { return path.filename() == name; });
    });
    removed += files::remove_stray_temporaries(data / kRecoveryFolder, is_recovery_temporary);
    if (auto store = ko.workspaces->snapshot())
        for (const auto& w : store->workspaces)
            if (w.available)
                removed += attachments::remove_stray_attachment_temporaries(attachments::attachment_root_of(w.path));
    if (removed > 0)
        log::target("korimel_lib::korimel")->info("Removed {} temporary files left by an earlier run", removed);
    return {};
}

}  // namespace

Result<std::shared_ptr<Korimel>> build_state(const SetupInputs& in) {
    auto ko = std::make_shared<Korimel>();
    ko->runtime = in.runtime;
    ko->app = in.app;
    const Notifiers notifiers = make_notifiers(in.app);

    auto data_dir = in.app ? in.app->data_dir() : std::nullopt;
    if (!data_dir) return fail(ErrorKind::storage, kNoDataFolder);
    ko->data_dir = *data_dir;
    ko->resource_dir = in.app->resource_dir();

    KO_TRY(setup_service_urls(*ko, in));
    KO_TRY(setup_network(*ko, in));
    KO_TRY(setup_session(*ko, in, notifiers));

    std::error_code ec;
    std::filesystem::create_directories(ko->data_dir, ec);
    if (ec || !std::filesystem::is_directory(ko->data_dir)) return fail(ErrorKind::storage, kCantCreateDataFolder);

    KO_TRY(setup_executor(*ko, in, notifiers));
    ko->workspaces_path = ko->data_dir / "workspaces.json";
    KO_TRY(setup_updates(*ko, in, notifiers));
    KO_TRY(setup_workspaces(*ko, in));
    KO_TRY(setup_stray_temporaries(*ko, in));
    ko->apps = std::make_shared<AppsState>();
    return ko;
}

}  // namespace korimel

/*
 * Builds the apps report for the artist. list_apps runs the helper with "apps" and turns the first
 * line that reads as a listing into HelperApp entries for supported ids. When the helper fails or
 * gives no listing, the report comes from the executor's application statuses instead, or is
 * pending when the executor has none yet. Whichever report results is stored in the apps state
 * before it is returned.
 */
#include "korimel/apps/listing.hpp"

#include <algorithm>

#include "korimel/apps/build.hpp"
#include "korimel/apps/helper.hpp"
#include "korimel/apps/state.hpp"
#include "korimel/apps/supported.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "runtime/log.hpp"
#include "runtime/trim.hpp"

namespace korimel {
namespace {

constexpr std::string_view kLogTarget = "korimel_lib::commands::apps";

}  // namespace

// Unsupported ids are dropped, a blank name falls back to the id, and an app is enabled only when
// neither the helper's off flag nor the store's off set marks it.
std::vector<HelperApp> listed_apps(const std::vector<ListedApp>& listed, const WorkspaceStore& store) {
    std::vector<HelperApp> apps;
    for (const auto& entry : listed) {
        if (!is_supported_app(entry.id)) continue;
        apps.push_back(HelperApp{
            .id = entry.id,
            .name = entry.name.empty() ? entry.id : entry.name,
            .vendor = entry.vendor,
            .installs = entry.installs,
            .chosen = entry.chosen,
            .searched = entry.searched,
            .enabled = !entry.off && !store.applications_off.contains(entry.id),
        });
    }
    return apps;
}

// The first line that parses as a listing is taken whole; unlike find_check, no id has to match.
std::optional<std::vector<ListedApp>> find_listing(std::string_view output) {
    for (const auto& line : answer_lines(output))
        if (auto listing = parse_apps_listing(line)) return std::move(*listing);
    return std::nullopt;
}

// Apps follow SUPPORTED_APPS order with "unreal" left out. Each gets at most one install: the
// executor's, when its status is INSTALLED or OFF and it names an executable. The source is
// "chosen" only when the stored path equals that executable.
std::vector<HelperApp> catalog_apps(const std::vector<executor::ApplicationStatus>& applications,
                                    const WorkspaceStore& store) {
    std::vector<HelperApp> apps;
    for (const auto& row : SUPPORTED_APPS) {
        if (row.id == "unreal") continue;
        const std::string id(row.id);
        auto chosen_it = store.application_paths.find(id);
        std::optional<std::string> chosen;
        if (chosen_it != store.application_paths.end()) chosen = chosen_it->second;
        HelperApp app{.id = id,
                      .name = std::string(row.name),
                      .vendor = std::string(row.vendor),
                      .chosen = chosen,
                      .enabled = !store.applications_off.contains(id)};
        auto status = std::ranges::find_if(applications, [&](const auto& s) { return s.name == row.id; });
        if (status != applications.end() && (status->status == "INSTALLED" || status->status == "OFF") &&
            status->executable) {
            app.installs.push_back(AppInstall{
                .version = status->version,
                .executable = *status->executable,
                .location = app_bundle_location(*status->executable),
                .source = chosen == status->executable ? "chosen" : "standard",
                .supported = true,
            });
        }
        apps.push_back(std::move(app));
    }
    return apps;
}

asio::awaitable<Result<AppsReport>> list_apps(std::shared_ptr<Korimel> ko) {
    auto snapshot = KO_CO_TRY(snapshot_workspace_store(*ko));
    auto command = KO_CO_TRY(helper_command(*ko, {"apps"}, snapshot));
    // A failed request is not returned as an error: it is logged below, and the report falls back
    // to the catalog.
    auto output = co_await run_helper_request(ko->apps->timings.listing, std::move(command));
    auto logger = log::target(kLogTarget);

    std::optional<AppsReport> report;
    if (!output) {
        logger->warn("Listing apps failed: {}", output.error().message);
    } else if (auto listing = find_listing(output->stdout_text)) {
        report = AppsReport{listed_apps(*listing, snapshot), AppsOrigin::helper};
    } else {
        const auto build = co_await query_helper_build(ko);
        const auto support = helper_supports(build, "apps");
        // Same rule as in locate_app: a build without "apps", or no command list and exit 2, means
        // an older helper, and that is logged as info rather than a warning.
        if (support == Support::no || (support == Support::unknown && output->exit_code == 2)) {
            logger->info("This helper has no apps listing: reading its catalog.");
        } else {
            logger->warn("The apps listing could not be read (exit {}): {}", exit_text(output->exit_code),
                         trim_white_space(output->stderr_text));
        }
    }
    if (!report) {
        const auto applications = current_executor_snapshot(*ko->executor).applications;
        // No executor statuses yet gives an empty report marked catalog_pending rather than a list
        // of apps with no installs.
        report = applications.empty() ? AppsReport{{}, AppsOrigin::catalog_pending}
                                      : AppsReport{catalog_apps(applications, snapshot), AppsOrigin::catalog};
    }
    // Stored whatever its origin.
    ko->apps->store_report(*report);
    co_return *report;
}

}  // namespace korimel

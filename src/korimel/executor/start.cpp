#include "korimel/executor/start.hpp"

#include <filesystem>

#include "korimel/apps/supported.hpp"
#include "korimel/executor/launch.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "runtime/expected.hpp"
#include "runtime/runtime.hpp"

namespace korimel {

// NOTE: g++ 12 pairs this coroutine frame's sized delete with the wrong allocation function
// (-Wmismatched-new-delete); asio allocates and frees the frame through one pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Result<ExecutorSnapshot>> start_executor(std::shared_ptr<Korimel> ko, std::string device_name,
                                                         ExecutorStartServices services) {
    // A stop that arrives from here on wins over this start.
    const auto stop_epoch = executor_stop_epoch(*ko->executor);

    auto user = co_await services.require_user_id();
    KO_CO_CHECK(user);
    const std::string user_id = *user;
    // The store's lock is held across its saves, and the folder check asks the disk: both wait
    // on the blocking pool, not on the runtime's threads.
    struct Chosen {
        WorkspaceStore store;
        Workspace active;
    };
    auto chosen = co_await runtime::run_blocking(ko->runtime->blocking_pool(), [&]() -> Result<Chosen> {
        WorkspaceStore store = KO_TRY(snapshot_workspace_store(*ko));
        const Workspace* found =
            store.active_id ? find_own_workspace(store.workspaces, *store.active_id, user_id) : nullptr;
        if (!found) return fail(ErrorKind::executor, kChooseFolderFirst);
        std::error_code ec;
        if (!std::filesystem::is_directory(found->path, ec)) return fail(ErrorKind::executor, kFolderMissing);
        Workspace active = *found;
        return Chosen{std::move(store), std::move(active)};
    });
    KO_CO_CHECK(chosen);
    const WorkspaceStore& store = chosen->store;
    const Workspace* active = &chosen->active;
    const auto program = KO_CO_TRY(resource_executor_path(ko->resource_dir));
    auto registration = co_await services.ensure_registered_device(user_id, device_name);
    KO_CO_CHECK(registration);
    const DeviceRegistration device = *registration;

    ExecutorLaunch launch;
    launch.program = program;
    launch.api_url = ko->api_base;
    while (!launch.api_url.empty() && launch.api_url.back() == '/') launch.api_url.pop_back();
    launch.user_id = user_id;
    launch.device_id = device.device_id;
    launch.workspace_id = active->id;
    launch.workspace = active->path;
    launch.application_paths = supported_only(store.application_paths);
    launch.applications_off = supported_only(store.applications_off);
    launch.approval_allow = active->approval_policy == ApprovalPolicy::allow;
    launch.scripts = active->scripts;

    // Record the folder as the active one and save the store (file work: off the runtime's threads).
    auto workspaces = ko->workspaces;
    if (!workspaces) co_return fail(ErrorKind::internal, kStoreUnavailable);
    const auto workspaces_path = ko->workspaces_path;
    const std::string workspace_id = active->id;
    auto recorded = co_await runtime::run_blocking(ko->runtime->blocking_pool(), [&]() -> Result<void> {
        return workspaces->with_store([&](WorkspaceStore& s) -> Result<void> {
            if (auto activated = activate_workspace(s, workspace_id, user_id); !activated)
                return std::unexpected(activated.error());
            return save_workspace_store(s, workspaces_path);
        });
    });
    KO_CO_CHECK(recorded);

    auto started = co_await start_executor_supervisor(ko->executor, std::move(launch), device.device_credential,
                                                      services.session, stop_epoch);
    // The page waits for "connected" after a success, so a start that a stop overtook must not
    // answer as one.
    if (!started) co_return fail(ErrorKind::executor, kStoppedBeforeStart);
    co_return *started;
}
#pragma GCC diagnostic pop

}  // namespace korimel

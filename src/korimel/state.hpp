// The application state: one per run, built by setup, shared with the commands. Each part that
// changes has its own lock and no operation holds two of them at once.
//
// NOTE: C++ mutexes are never left "poisoned" by a failed holder: an exception unwinds through
// the guard and releases the lock. The poisoned-lock rules therefore never trigger here.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/task_table.hpp"

namespace korimel {

class AppHandle;
class HttpClient;       // api/http_client.hpp
class SessionStore;     // auth/session.hpp
class ExecutorManager;  // executor/manager.hpp
class WorkspaceState;   // workspaces/store.hpp: the store behind its lock
class DropState;        // drop.hpp: the pending file drop behind its lock
class AppsState;        // apps/state.hpp: listing, tests, icons, helper build
namespace updates {
class UpdateState;
}  // namespace updates
namespace runtime {
class Runtime;
}
namespace platform {
class CredentialStore;
}  // namespace platform

struct Korimel {
    runtime::Runtime* runtime = nullptr;  // outlives the state
    std::shared_ptr<AppHandle> app;

    std::string api_base;    // the validated API base URL, as text
    std::string portal_url;  // trailing "/" removed
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<SessionStore> session;
    std::shared_ptr<platform::CredentialStore> credentials;
    std::shared_ptr<ExecutorManager> executor;
    std::filesystem::path data_dir;
    std::filesystem::path workspaces_path;
    std::shared_ptr<WorkspaceState> workspaces;
    runtime::TaskTable streams;
    std::optional<std::filesystem::path> resource_dir;
    std::shared_ptr<DropState> pending_drop;
    runtime::TaskTable attachment_jobs;
    std::shared_ptr<korimel::updates::UpdateState> updates;
    std::shared_ptr<AppsState> apps;
};

}  // namespace korimel

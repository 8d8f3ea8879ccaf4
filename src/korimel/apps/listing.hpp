// The apps listing: every supported application the helper found on this computer, or the
// executor's last catalog when the helper cannot list them.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <vector>

#include "korimel/apps/records.hpp"
#include "korimel/executor/protocol.hpp"
#include "runtime/error.hpp"

namespace korimel {

struct Korimel;
struct WorkspaceStore;

// The helper's applications with the program's rules: unsupported ids dropped, an empty name
// replaced by the id, disabled when the helper marked it off or the store turned it off.
std::vector<HelperApp> listed_apps(const std::vector<ListedApp>& listed, const WorkspaceStore& store);

// The first line of `output` that reads as a listing.
std::optional<std::vector<ListedApp>> find_listing(std::string_view output);

// The executor's catalog as applications, in the table's order, without unreal.
std::vector<HelperApp> catalog_apps(const std::vector<executor::ApplicationStatus>& applications,
                                    const WorkspaceStore& store);

// apps_list: asks the helper, falls back to the catalog, keeps the answer as the last listing.
asio::awaitable<Result<AppsReport>> list_apps(std::shared_ptr<Korimel> ko);

}  // namespace korimel

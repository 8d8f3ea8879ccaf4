// The update task behind `update_download`, and the installation behind `update_install`:
// every outcome becomes a phase and one log line under korimel_lib::commands::updates.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/error.hpp"

namespace korimel {
class HttpClient;
}

namespace korimel::updates {

class UpdateState;

inline constexpr std::string_view kNothingToInstall = "There is no downloaded update to install.";
inline constexpr std::string_view kCouldNotInstall = "The update could not be installed.";

// Checks the update endpoint, downloads the newer release with progress, verifies it and keeps
// it in the state's download folder. Leaves the phase failed or ready.
asio::awaitable<void> run_update_task(std::shared_ptr<UpdateState> state, std::shared_ptr<HttpClient> client,
                                      std::string current_version);

// Installs the pending update into the install root on `pool` and answers the executable to
// restart into; every failure has published its phase first.
asio::awaitable<Result<std::filesystem::path>> install_pending_update(std::shared_ptr<UpdateState> state,
                                                                      asio::thread_pool& pool,
                                                                      std::filesystem::path running_executable);

}  // namespace korimel::updates

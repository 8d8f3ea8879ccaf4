// executor_start: the checks that pick the project folder, the program and the device, then the
// start of a new supervisor.
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

#include "korimel/executor/snapshot.hpp"
#include "runtime/error.hpp"

namespace korimel {

struct Korimel;
class ExecutorSession;

inline constexpr std::string_view kChooseFolderFirst = "Choose a project folder first.";
inline constexpr std::string_view kStoppedBeforeStart = "The executor was stopped before it started.";
inline constexpr std::string_view kFolderMissing = "The project folder is missing. Choose it again.";

struct DeviceRegistration {
    std::string device_id;
    std::string device_credential;
};

// What executor_start needs of the service connection.
struct ExecutorStartServices {
    // The signed-in user's id; "Your session has expired. Sign in again." without one.
    std::function<asio::awaitable<Result<std::string>>()> require_user_id;
    // This computer's registration for that user, registered under the name when needed.
    std::function<asio::awaitable<Result<DeviceRegistration>>(std::string user_id, std::string device_name)>
        ensure_registered_device;
    // The session as the supervisor uses it.
    std::shared_ptr<ExecutorSession> session;
};

// Checks the user, the active project folder of that user, the program and the device, records
// the folder as the active one, then starts a new supervisor. The status is untouched by every
// failure.
asio::awaitable<Result<ExecutorSnapshot>> start_executor(std::shared_ptr<Korimel> ko, std::string device_name,
                                                         ExecutorStartServices services);

}  // namespace korimel

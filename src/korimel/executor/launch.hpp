// Where the executor program is, its command line, and the environment it may see.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/error.hpp"

namespace korimel {

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kExecutorBuildMessage =
    "This build of Korimel can't work in your apps. Install the current Korimel release.";

// What executor_start hands the supervisor to start the executor for one project folder.
struct ExecutorLaunch {
    std::filesystem::path program;
    std::string api_url;  // no trailing "/"
    std::string user_id;
    std::string device_id;
    std::string workspace_id;
    std::filesystem::path workspace;
    std::map<std::string, std::string> application_paths;
    std::set<std::string> applications_off;
    bool approval_allow = false;  // the folder's approval policy is "allow" (else "ask")
    bool scripts = false;
};

// "<resource folder>/executor/korimel-executor" when it is a regular file (links followed).
Result<std::filesystem::path> resource_executor_path(const std::optional<std::filesystem::path>& resource_dir);

// The 15 arguments of the long-running executor.
std::vector<std::string> executor_arguments(const ExecutorLaunch& launch);

// The allow-listed variables of this process's environment, in the environment's order.
EnvironmentList inherited_environment();

// "VFX_<ID>_EXE" = path for each chosen executable, then "VFX_<ID>_OFF" = "1" for each app off.
EnvironmentList application_environment(const std::map<std::string, std::string>& application_paths,
                                        const std::set<std::string>& applications_off);

// The executor's full environment: the allow-list, the Python switches, the application entries.
EnvironmentList executor_environment(const ExecutorLaunch& launch);

// How to start one of the executor program's modules (helper, media engine).
struct ModuleCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_dir;  // the folder that holds the program
    EnvironmentList environment;        // exactly this; nothing else is inherited
};
ModuleCommand executor_module_command(const std::filesystem::path& program, std::vector<std::string> arguments);

}  // namespace korimel

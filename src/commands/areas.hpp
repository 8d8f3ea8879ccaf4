// The command table's rows, one function per area of the system, each defined at the end of
// the area's file (src/commands/<area>.cpp) beside the bodies its rows name.
#pragma once

#include <vector>

#include "commands/command.hpp"

namespace korimel::commands {

std::vector<CommandSpec> shell_commands();
std::vector<CommandSpec> preferences_commands();
std::vector<CommandSpec> notifications_commands();
std::vector<CommandSpec> recovery_commands();
std::vector<CommandSpec> quick_pane_commands();
std::vector<CommandSpec> auth_commands();
std::vector<CommandSpec> api_commands();
std::vector<CommandSpec> workspaces_commands();
std::vector<CommandSpec> executor_commands();
std::vector<CommandSpec> artifacts_commands();
std::vector<CommandSpec> attachments_commands();
std::vector<CommandSpec> apps_commands();
std::vector<CommandSpec> updates_commands();

}  // namespace korimel::commands

// The command table's rows, one function per area of the system, each defined at the end of
// the area's file (src/commands/<area>.cpp) beside the bodies its rows name, and the order
// table.cpp registers them in.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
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

// Every area's rows, in no particular order.
std::vector<std::vector<CommandSpec>> area_rows();

// The command names in registration order: the order of the table, the description and the
// pages' bindings.
std::span<const std::string_view> registration_order();

// The rows of `areas` in the order of `order`; fails naming a row that has no place in it, a
// name that has two rows or none, or a name listed twice.
std::expected<std::vector<CommandSpec>, std::string> register_in_order(std::vector<std::vector<CommandSpec>> areas,
                                                                       std::span<const std::string_view> order);

}  // namespace korimel::commands

// The invoke handler: finds a command by name, checks its arguments against the declared
// types, runs it on the calling thread or as a task on the runtime, and answers once.
#pragma once

#include <functional>
#include <string_view>
#include <unordered_map>

#include "commands/command.hpp"

namespace korimel::commands {

class Dispatcher {
public:
    // Called exactly once per dispatched call: before dispatch() returns for a synchronous
    // command, from a runtime thread for an asynchronous one.
    using Reply = std::function<void(Answer)>;

    explicit Dispatcher(const std::vector<CommandSpec>& table = command_table());

    // False when `name` is no command (the call is then not answered; the shell rejects it
    // with unknown_command_text). Asynchronous commands need ctx.runtime.
    bool dispatch(std::string_view name, nlohmann::json args, Context ctx, Reply reply) const;

    const CommandSpec* find(std::string_view name) const;

private:
    const std::vector<CommandSpec>& table_;
    std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

// "Command {} not found"
std::string unknown_command_text(std::string_view name);

// Checks `args` against the command's declared parameters; the refusal text on failure.
std::optional<std::string> check_arguments(const CommandSpec& spec, const nlohmann::json& args);

// Checks one value against a type; the reader-style reason on failure.
std::optional<std::string> check_value(const TypeDesc& type, const nlohmann::json& value);

// The refusal of a command that needs the application state before setup has built it.
Answer missing_state(std::string_view command_name);

}  // namespace korimel::commands

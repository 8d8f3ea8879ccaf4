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

    // False when `name` is no command (the call is then not answered; the shell answers it
    // unknown_command(name)). Asynchronous commands need ctx.runtime.
    bool dispatch(std::string_view name, nlohmann::json args, Context ctx, Reply reply) const;

    const CommandSpec* find(std::string_view name) const;

private:
    const std::vector<CommandSpec>& table_;
    std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

// "Command {} not found"
std::string unknown_command_text(std::string_view name);
// "invalid args `{key}` for command `{command}`: {why}", the key as the page writes it.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view why);

// The errors of the command surface itself: an error answer whose value is the text as a JSON
// string, so the page's bindings receive it as {status: "error", error} like any command error,
// whatever error the command declares. These two and missing_state (below) are the only ones; a
// failure of what a command does takes the command's declared error. Only failures of the bridge
// itself reject the page's call with an Error.
Answer unknown_command(std::string_view name);
// An argument that cannot be read as its declared type; also a channel argument the page
// cannot be reached on. `key` is the parameter's name as the page writes it (camelCase).
Answer invalid_argument(std::string_view command, std::string_view key, std::string_view why);

// Checks `args` against the command's declared parameters; the refusal text on failure.
std::optional<std::string> check_arguments(const CommandSpec& spec, const nlohmann::json& args);

// How a value is held to its type. An argument is read as the JSON reader reads it: a record
// may also come as the array of its values, an enumeration as {"variant": null}, a nullable
// field may be missing and unknown members are ignored. An answer must be in the one form the
// pages' bindings declare: records as objects with every field that is not optional and no
// other member, enumerations as strings.
enum class Reading { argument, answer };

// Checks one value against a type; the reader-style reason on failure.
std::optional<std::string> check_value(const TypeDesc& type, const nlohmann::json& value,
                                       Reading reading = Reading::argument);

// A command that needs the application state before setup has built it.
Answer missing_state(std::string_view command_name);

}  // namespace korimel::commands

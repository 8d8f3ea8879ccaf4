// The typed description of the command surface: every command with its parameters, result form
// and documentation, and a table of every named type those reach. Built from the command table,
// so it names exactly the commands the dispatcher answers; the pages' bindings are written from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command.hpp"

namespace korimel::commands {

// Each named type's identity: fixed per name at build time.
std::uint64_t type_identity(std::string_view name);

// The named types by identity, in the order they were first reached.
class TypeTable {
public:
    struct Entry {
        std::uint64_t id = 0;
        std::string name;
        const NamedTypeDesc* definition = nullptr;  // null while reserved, or for an unknown name
    };

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    const Entry* find(std::string_view name) const;

    // Reserves `name` and answers true when it is not in the table yet.
    bool reserve(std::string_view name);
    void define(std::string_view name, const NamedTypeDesc* definition);

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::uint64_t, std::size_t> by_id_;
};

struct CommandDescription {
    std::string name;
    bool asynchronous = false;
    std::vector<Param> parameters;  // snake_case names, declaration order
    ResultForm result = ResultForm::none;
    TypeRef success;  // success_or_error: the success type; plain_value: the value's type
    TypeRef error;    // success_or_error: KorimelError, RecoveryError or text
    std::string documentation;
};

// The type of a command's error value: the named KorimelError or RecoveryError, or text.
TypeRef error_type(ErrorForm form);

// Describes every command in registration order and defines each named type it reaches, once,
// in `types`.
std::vector<CommandDescription> build_bindings(TypeTable& types,
                                               const std::vector<CommandSpec>& commands = command_table());

}  // namespace korimel::commands

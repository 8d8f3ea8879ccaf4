// The per-window grants of the shell's built-in operations, as the table of operations gives
// them. Pages reach a built-in operation under its own name ("shell:window.minimize"); the
// program's own commands need no grant.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/builtins/table.hpp"

namespace korimel::shell {

// True for names of the shell's built-in operations.
bool is_builtin(std::string_view name);

class GrantTable {
public:
    GrantTable() = default;
    // Every operation of `table` granted to the windows its row names.
    explicit GrantTable(const BuiltinTable& table);

    // The grants of the standard table: "main" and "quick-pane"; no other window holds any.
    static GrantTable built_in();

    bool allows(std::string_view window, std::string_view operation) const;
    const std::set<std::string, std::less<>>& granted(std::string_view window) const;

private:
    std::unordered_map<std::string, std::set<std::string, std::less<>>> by_window_;
};

// The refusal a page sees when its window holds no grant for `operation`.
std::string refusal_text(std::string_view window, std::string_view operation);

}  // namespace korimel::shell

/*
 * Builds per-window sets of granted operation names from the table of built-in operations and
 * answers whether a window may call an operation.
 */
#include "shell/grants.hpp"

#include <fmt/format.h>

namespace korimel::shell {

bool is_builtin(std::string_view name) { return name.starts_with(kBuiltinPrefix); }

GrantTable::GrantTable(const BuiltinTable& table) {
    // Only these two labels are ever filled. Each gets a set even when no row names it, and a row
    // marked kBothWindows lands in both.
    for (std::string_view window : {"main", "quick-pane"}) {
        auto& granted = by_window_[std::string(window)];
        for (const auto& operation : table.operations())
            if (operation.windows & window_bit(window)) granted.emplace(operation.name);
    }
}

// Uses a default BuiltinTable without the test hooks, so their operations are never granted here.
GrantTable GrantTable::built_in() { return GrantTable(BuiltinTable()); }

bool GrantTable::allows(std::string_view window, std::string_view operation) const {
    auto it = by_window_.find(std::string(window));
    return it != by_window_.end() && it->second.contains(operation);
}

const std::set<std::string, std::less<>>& GrantTable::granted(std::string_view window) const {
    // Unknown windows get this shared empty set, so the returned reference stays valid.
    static const std::set<std::string, std::less<>> none;
    auto it = by_window_.find(std::string(window));
    return it == by_window_.end() ? none : it->second;
}

std::string refusal_text(std::string_view window, std::string_view operation) {
    return fmt::format("{} not allowed on window \"{}\": no grant for it", operation, window);
}

}  // namespace korimel::shell

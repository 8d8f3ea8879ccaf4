// The shell's built-in operations offered to pages, one row each: the name pages call it by
// ("shell:window.minimize"), the windows granted it and what it does. A new operation is a new
// row; an operation without a row cannot be granted.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "shell/builtins/host.hpp"

namespace korimel::shell {

inline constexpr std::string_view kBuiltinPrefix = "shell:";

// The windows that can hold grants.
enum WindowSet : unsigned { kNoWindow = 0, kMainWindow = 1, kQuickPaneWindow = 2, kBothWindows = 3 };

// The set bit of a window label; kNoWindow for any other label.
WindowSet window_bit(std::string_view label);

// One call of an operation. Its arguments are an object whose members the operation reads
// with their types checked.
struct BuiltinCall {
    BuiltinHost& host;
    std::string_view name;
    const nlohmann::json& args;
    // For an operation that answers later (from any thread); called exactly once.
    std::function<void(commands::Answer)> answer_later;
};

// The answer now, or nothing when the operation answers through answer_later.
using BuiltinOutcome = std::optional<commands::Answer>;

struct BuiltinOperation {
    std::string_view name;
    unsigned windows = kNoWindow;
    BuiltinOutcome (*handler)(const BuiltinCall& call) = nullptr;
};

class BuiltinTable {
public:
    // The operations pages may call; with `test_hooks`, also the end-to-end tests' own
    // ("test:drop", "test:channel"), granted to "main".
    explicit BuiltinTable(bool test_hooks = false);

    const BuiltinOperation* find(std::string_view name) const;
    std::span<const BuiltinOperation> operations() const { return operations_; }

private:
    std::vector<BuiltinOperation> operations_;
};

}  // namespace korimel::shell

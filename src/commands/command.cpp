/*
 * Implements the argument accessors, each reading one member of the page's camelCase-keyed JSON
 * object through get and falling back to an empty or false value, and tells a command's mode from
 * which handler its spec holds.
 */
#include "commands/command.hpp"

#include "runtime/overloaded.hpp"

namespace korimel::commands {

const nlohmann::json& Args::get(std::string_view snake_name) const {
    // A function-local static, so the reference returned for a missing key stays valid after the
    // call.
    static const nlohmann::json null_value;
    auto it = object_.find(camel_case(snake_name));
    return it == object_.end() ? null_value : *it;
}

std::string Args::text(std::string_view snake_name) const {
    const auto& v = get(snake_name);
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::optional<std::string> Args::optional_text(std::string_view snake_name) const {
    const auto& v = get(snake_name);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

bool Args::boolean(std::string_view snake_name) const {
    const auto& v = get(snake_name);
    return v.is_boolean() && v.get<bool>();
}

bool CommandSpec::asynchronous() const {
    return std::visit(overloaded{[](SyncHandler) { return false; }, [](AsyncHandler) { return true; }}, handler);
}

}  // namespace korimel::commands

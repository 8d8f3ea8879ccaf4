// The catalogue of the program's own named types that commands reach.
#include "commands/types.hpp"

#include <unordered_map>

namespace korimel::commands {

namespace {
std::unordered_map<std::string, NamedTypeDesc> build_catalogue() {
    std::unordered_map<std::string, NamedTypeDesc> types;
    return types;
}
}  // namespace

const NamedTypeDesc* find_named_type(const std::string& name) {
    static const auto catalogue = build_catalogue();
    auto it = catalogue.find(name);
    return it == catalogue.end() ? nullptr : &it->second;
}

}  // namespace korimel::commands

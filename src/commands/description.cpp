/*
 * Turns each command table row into a CommandDescription and walks every parameter, success and
 * error type along the way, recording each named type it reaches in a TypeTable. The table keys
 * entries by a hash of the name and keeps them in first-reached order. A named type is reserved
 * before its fields are walked and defined after, so recursive types terminate and a type always
 * precedes the types first reached through it.
 */
#include "commands/description.hpp"

namespace korimel::commands {

std::uint64_t type_identity(std::string_view name) {
    // FNV-1a: stable across builds and runs, distinct for the few dozen names we have.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

const TypeTable::Entry* TypeTable::find(std::string_view name) const {
    auto it = by_id_.find(type_identity(name));
    // The pointer aims into entries_, so a later reserve that grows the vector may leave it
    // dangling.
    return it == by_id_.end() ? nullptr : &entries_[it->second];
}

bool TypeTable::reserve(std::string_view name) {
    auto id = type_identity(name);
    // A known identity leaves the table unchanged, so reaching a name a second time adds nothing.
    if (by_id_.contains(id)) return false;
    by_id_.emplace(id, entries_.size());
    entries_.push_back(Entry{id, std::string(name), nullptr});
    return true;
}

void TypeTable::define(std::string_view name, const NamedTypeDesc* definition) {
    // An unreserved name is ignored; define only fills in an entry that reserve made.
    if (auto it = by_id_.find(type_identity(name)); it != by_id_.end()) entries_[it->second].definition = definition;
}

TypeRef error_type(ErrorForm form) {
    switch (form) {
        case ErrorForm::korimel: return t::named("KorimelError");
        case ErrorForm::recovery: return t::named("RecoveryError");
        case ErrorForm::text: return t::text();
        case ErrorForm::none: break;
    }
    // ErrorForm::none yields a null TypeRef, which describe skips.
    return nullptr;
}

namespace {

void describe(const TypeRef& type, TypeTable& types);

void define_named(const std::string& name, TypeTable& types) {
    // Reserved before its fields are described, so a type that reaches itself ends here.
    if (!types.reserve(name)) return;
    const NamedTypeDesc* definition = find_named_type(name);
    if (!definition) return;  // left undefined: a table naming an unknown type is caught by the tests
    // Example: a type A with a field of type B records A at index 0, then B at index 1, and B is
    // defined before A.
    for (const auto& field : definition->fields) describe(field.type, types);
    for (const auto& variant : definition->variants)
        for (const auto& field : variant.fields) describe(field.type, types);
    types.define(name, definition);
}

void describe(const TypeRef& type, TypeTable& types) {
    if (!type) return;
    using F = TypeDesc::Form;
    switch (type->form) {
        case F::nullable:
        case F::list: describe(type->inner, types); break;
        case F::channel:
            // A channel records the channel type itself and then whatever it carries.
            define_named(kChannelType, types);
            describe(type->inner, types);
            break;
        case F::any: define_named(kJsonValueType, types); break;
        case F::named: define_named(type->name, types); break;
        default: break;
    }
}

}  // namespace

std::vector<CommandDescription> build_bindings(TypeTable& types, const std::vector<CommandSpec>& commands) {
    std::vector<CommandDescription> out;
    out.reserve(commands.size());
    for (const auto& spec : commands) {
        CommandDescription d{.name = spec.name,
                             .asynchronous = spec.asynchronous(),
                             .parameters = spec.params,
                             .result = spec.result,
                             .documentation = spec.doc};
        for (const auto& param : spec.params) describe(param.type, types);
        if (spec.result != ResultForm::none) {
            d.success = spec.success;
            describe(d.success, types);
        }
        // Only success_or_error gets an error type; a plain_value row keeps a null error.
        if (spec.result == ResultForm::success_or_error) {
            d.error = error_type(spec.error);
            describe(d.error, types);
        }
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace korimel::commands

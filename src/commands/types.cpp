/*
 * Builds the type descriptions the command table uses: each t:: function wraps one Form in a new
 * shared, immutable TypeDesc, so two calls never share a node, and the composite forms keep their
 * element or message type in inner.
 */
#include "commands/types.hpp"

namespace korimel::commands {

// Each line gets one leading blank, and lines are joined by newlines: {"a","b"} gives " a\n b",
// and an empty list gives an empty string.
std::string doc_lines(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) {
        if (!out.empty()) out += '\n';
        out += ' ';
        out += line;
    }
    return out;
}

}  // namespace korimel::commands

namespace korimel::commands::t {

namespace {
TypeRef make(TypeDesc::Form form, TypeRef inner = nullptr, std::string name = {}) {
    return std::make_shared<const TypeDesc>(TypeDesc{form, std::move(inner), std::move(name)});
}
}  // namespace

TypeRef text() { return make(TypeDesc::Form::text); }
TypeRef boolean() { return make(TypeDesc::Form::boolean); }
TypeRef u16() { return make(TypeDesc::Form::u16); }
TypeRef u32() { return make(TypeDesc::Form::u32); }
TypeRef f64() { return make(TypeDesc::Form::f64); }
TypeRef nothing() { return make(TypeDesc::Form::nothing); }
TypeRef any() { return make(TypeDesc::Form::any); }
TypeRef map() { return make(TypeDesc::Form::map); }
TypeRef named(std::string name) { return make(TypeDesc::Form::named, nullptr, std::move(name)); }
TypeRef nullable(TypeRef inner) { return make(TypeDesc::Form::nullable, std::move(inner)); }
TypeRef list(TypeRef inner) { return make(TypeDesc::Form::list, std::move(inner)); }
TypeRef channel(TypeRef message) { return make(TypeDesc::Form::channel, std::move(message)); }

}  // namespace korimel::commands::t

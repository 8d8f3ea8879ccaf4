// Type descriptions of command parameters, results and named types: what the typed command
// description records and what the pages' bindings are generated from.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace korimel::commands {

struct TypeDesc;
using TypeRef = std::shared_ptr<const TypeDesc>;

struct TypeDesc {
    enum class Form { text, boolean, u16, u32, f64, nullable, list, map, nothing, named, any, channel };
    Form form = Form::nothing;
    TypeRef inner;     // nullable, list: the element; channel: the message type
    std::string name;  // named: the type's name ("Account"); also its identity
};

namespace t {
TypeRef text();
TypeRef boolean();
TypeRef u16();
TypeRef u32();
TypeRef f64();
TypeRef nothing();
TypeRef any();                    // JsonValue
TypeRef map();                    // map from text to text
TypeRef named(std::string name);  // a named type of the catalogue
TypeRef nullable(TypeRef inner);
TypeRef list(TypeRef inner);
TypeRef channel(TypeRef message);  // the IPC channel type with its message type
}  // namespace t

struct FieldDesc {
    std::string name;  // as written in JSON
    TypeRef type;
    bool optional = false;
    std::string doc;
};

struct VariantDesc {
    std::string name;
    std::string doc;
    std::vector<FieldDesc> fields;
};

struct NamedTypeDesc {
    enum class Kind { object, string_enum, tagged_union, builtin };
    std::string name;
    std::string doc;
    Kind kind = Kind::object;
    std::vector<FieldDesc> fields;      // object
    std::string tag;                    // tagged union: the tag key
    std::vector<VariantDesc> variants;  // string enumeration, tagged union
};

// Names of the two built-in named types: any JSON value, and the IPC channel the page passes as
// an argument (generic over the type of the messages the native side sends on it).
inline constexpr const char* kJsonValueType = "JsonValue";
inline constexpr const char* kChannelType = "Channel";

// The program's own named types and the two built-ins (`JsonValue`, `Channel`), by name (the
// type catalogue). Null when unknown.
const NamedTypeDesc* find_named_type(const std::string& name);

// A documentation text as the description stores it: the source lines joined by "\n", each
// beginning with one blank.
std::string doc_lines(std::initializer_list<const char*> lines);

}  // namespace korimel::commands

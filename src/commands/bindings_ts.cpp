#include "commands/bindings_ts.hpp"

#include <fmt/format.h>

#include "commands/description.hpp"
#include "korimel/apps/supported.hpp"

namespace korimel::commands {

namespace {

std::string ts_type(const TypeDesc& type);

// A type written where `[]` follows it: unions need parentheses.
std::string ts_element(const TypeDesc& type) {
    std::string inner = ts_type(type);
    return type.form == TypeDesc::Form::nullable ? "(" + inner + ")" : inner;
}

std::string ts_type(const TypeDesc& type) {
    using F = TypeDesc::Form;
    switch (type.form) {
        case F::text: return "string";
        case F::boolean: return "boolean";
        case F::u16:
        case F::u32:
        case F::f64: return "number";
        case F::nullable: return ts_type(*type.inner) + " | null";
        case F::list: return ts_element(*type.inner) + "[]";
        case F::map: return "{ [key in string]: string }";
        case F::nothing: return "null";
        case F::named: return type.name;
        case F::any: return kJsonValueType;
        case F::channel: return std::string(kChannelType) + "<" + ts_type(*type.inner) + ">";
    }
    return "unknown";
}

// A JSDoc block for a stored documentation text (each line already begins with one blank).
void write_doc(std::string& out, const std::string& doc, std::string_view indent) {
    if (doc.empty()) return;
    out += indent;
    out += "/**\n";
    std::size_t start = 0;
    while (start <= doc.size()) {
        std::size_t end = doc.find('\n', start);
        if (end == std::string::npos) end = doc.size();
        std::string line = doc.substr(start, end - start);
        for (std::size_t at = line.find("*/"); at != std::string::npos; at = line.find("*/", at + 3))
            line.replace(at, 2, "*\\/");
        out += indent;
        out += " *";
        out += line;
        out += '\n';
        start = end + 1;
    }
    out += indent;
    out += " */\n";
}

void write_fields(std::string& out, const std::vector<FieldDesc>& fields, std::string_view indent) {
    for (const auto& field : fields) {
        write_doc(out, field.doc, indent);
        out += indent;
        out += field.name;
        out += field.optional ? "?: " : ": ";
        out += ts_type(*field.type);
        out += ";\n";
    }
}

void write_named_type(std::string& out, const NamedTypeDesc& type) {
    using Kind = NamedTypeDesc::Kind;
    if (type.kind == Kind::builtin) {
        // The channel class comes from the bridge module; only the JSON value needs a type here.
        if (type.name == kJsonValueType)
            out +=
                "export type JsonValue = null | boolean | number | string | JsonValue[] | { [key in string]: JsonValue "
                "};\n\n";
        return;
    }
    write_doc(out, type.doc, "");
    out += "export type " + type.name + " =";
    switch (type.kind) {
        case Kind::object:
            out += " {\n";
            write_fields(out, type.fields, "  ");
            out += "};\n\n";
            return;
        case Kind::string_enum:
            out += '\n';
            for (const auto& variant : type.variants) {
                write_doc(out, variant.doc, "  ");
                out += "  | \"" + variant.name + "\"\n";
            }
            break;
        case Kind::tagged_union:
            out += '\n';
            for (const auto& variant : type.variants) {
                write_doc(out, variant.doc, "  ");
                out += "  | { " + type.tag + ": \"" + variant.name + "\"";
                for (const auto& field : variant.fields) {
                    out += "; " + field.name + (field.optional ? "?: " : ": ") + ts_type(*field.type);
                }
                out += " }\n";
            }
            break;
        case Kind::builtin: break;
    }
    out.back() = ';';
    out += "\n\n";
}

void write_command(std::string& out, const CommandDescription& command) {
    std::string params;
    std::string keys;
    for (const auto& param : command.parameters) {
        std::string key = camel_case(param.name);
        if (!params.empty()) {
            params += ", ";
            keys += ", ";
        }
        params += key + ": " + ts_type(*param.type);
        keys += key;
    }
    std::string call = "invoke(\"" + command.name + "\"" + (keys.empty() ? "" : ", { " + keys + " }") + ")";

    write_doc(out, command.documentation, "  ");
    out += "  async " + camel_case(command.name) + "(" + params + "): Promise<";
    switch (command.result) {
        case ResultForm::success_or_error: {
            std::string data = ts_type(*command.success);
            std::string error = ts_type(*command.error);
            out += "Result<" + data + ", " + error + ">> {\n";
            out += "    try {\n";
            out += "      return { status: \"ok\", data: (await " + call + ") as " + data + " };\n";
            out += "    } catch (e) {\n";
            out += "      if (e instanceof Error) throw e;\n";
            out += "      return { status: \"error\", error: e as " + error + " };\n";
            out += "    }\n";
            break;
        }
        case ResultForm::plain_value: {
            std::string value = ts_type(*command.success);
            out += value + "> {\n";
            out += "    return (await " + call + ") as " + value + ";\n";
            break;
        }
        case ResultForm::none:
            out += "void> {\n";
            out += "    await " + call + ";\n";
            break;
    }
    out += "  },\n";
}

// The applications the program works with, so the pages list the native side's own.
void write_supported_apps(std::string& out) {
    out += "/**\n * The applications Korimel works in, in their order.\n */\n";
    out += "export const SUPPORTED_APPS = [\n";
    for (const auto& app : SUPPORTED_APPS)
        out += fmt::format("  {{ id: \"{}\", name: \"{}\", vendor: \"{}\" }},\n", app.id, app.name, app.vendor);
    out += "] as const;\n\n";
}

}  // namespace

std::string typescript_bindings() {
    TypeTable types;
    auto commands = build_bindings(types);

    std::string out;
    out += "// Written by korimel-gen-bindings from the native command table (`ninja -C build bindings`).\n";
    out += "// Do not edit: the native tests fail when this file differs from what the table gives.\n\n";
    out += "import { Channel, invoke } from \"./lib/bridge\";\n\n";
    out += "export type Result<T, E> = { status: \"ok\"; data: T } | { status: \"error\"; error: E };\n\n";
    out += "export const commandBindings = {\n";
    for (const auto& command : commands) write_command(out, command);
    out += "};\n\n";
    write_supported_apps(out);
    for (const auto& entry : types.entries())
        if (entry.definition) write_named_type(out, *entry.definition);
    out.pop_back();  // one line feed at the end of the file
    return out;
}

}  // namespace korimel::commands

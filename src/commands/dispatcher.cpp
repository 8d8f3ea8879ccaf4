/*
 * Routes a page's call by name to its table row, holds its JSON arguments to the declared
 * parameter types, checks the state the row needs, and runs the body inline or as a detached task
 * on the runtime, handing one Answer to the reply for each call it finds. check_value walks a
 * TypeDesc recursively, reaching named types through find_named_type; its answer reading is
 * stricter than its argument reading. Failures before the body runs become surface errors, and an
 * exception escaping the body becomes the command's declared error form.
 */
#include "commands/dispatcher.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "korimel/state.hpp"
#include "platform/services.hpp"
#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "runtime/overloaded.hpp"
#include "runtime/runtime.hpp"

namespace korimel::commands {

namespace {

using json::invalid_type;

// A record may also come as an array of its values in declared order; trailing optional fields may
// be left out, every other one is there (null for a nullable one).
std::optional<std::string> check_sequence(const std::string& name, const std::vector<FieldDesc>& fields,
                                          const nlohmann::json& value, Reading reading) {
    // required is one past the last non-optional field, so optional fields before it still count:
    // for fields a, b?, c, d? it is 3, and lengths 3 or 4 pass.
    std::size_t required = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].optional) required = i + 1;
    if (value.size() < required || value.size() > fields.size()) {
        const std::string expected = required == fields.size()
                                         ? fmt::format("struct {} with {} elements", name, fields.size())
                                         : fmt::format("{} or {} elements", required, fields.size());
        return fmt::format("invalid length {}, expected {}", value.size(), expected);
    }
    // Element i is checked against field i; fields past the array's end are the omitted trailing
    // optional ones.
    for (std::size_t i = 0; i < value.size(); ++i)
        if (auto why = check_value(*fields[i].type, value[i], reading)) return why;
    return std::nullopt;
}

std::optional<std::string> check_named(const std::string& name, const nlohmann::json& value, Reading reading) {
    const NamedTypeDesc* named = find_named_type(name);
    if (!named) return std::nullopt;  // built-in or opaque: any value
    using Kind = NamedTypeDesc::Kind;
    const bool answer = reading == Reading::answer;
    auto check_fields = [&](const std::vector<FieldDesc>& fields, std::string_view tag) -> std::optional<std::string> {
        for (const auto& field : fields) {
            auto it = value.find(field.name);
            if (it == value.end()) {
                // A missing member passes when the field is optional, or, for arguments only, when
                // its type is nullable; an answer must carry every non-optional field, even a
                // nullable one.
                if (field.optional || (!answer && field.type->form == TypeDesc::Form::nullable)) continue;
                return fmt::format("missing field `{}`", field.name);
            }
            if (auto why = check_value(*field.type, *it, reading)) return why;
        }
        // Extra members are refused only on answers; a tagged union's tag member is exempt because
        // it is not among the variant's fields.
        if (answer)
            for (const auto& [key, _] : value.items()) {
                auto declared = [&](const FieldDesc& field) { return field.name == key; };
                if (key != tag && std::ranges::none_of(fields, declared))
                    return fmt::format("unknown field `{}` in {}", key, name);
            }
        return std::nullopt;
    };
    switch (named->kind) {
        case Kind::builtin: return std::nullopt;
        case Kind::object:
            // The positional array form is accepted for arguments only.
            if (value.is_array() && !answer) return check_sequence(name, named->fields, value, reading);
            if (!value.is_object()) return invalid_type(value, fmt::format("struct {}", name));
            return check_fields(named->fields, {});
        case Kind::string_enum: {
            // An answer's enumeration must be a JSON string; an argument goes through
            // json::enum_member_name, which also takes the forms the reader allows.
            auto member = answer && !value.is_string() ? std::nullopt : json::enum_member_name(value);
            if (!member) return invalid_type(value, fmt::format("enum {}", name));
            const std::string& text = *member;
            std::string expected;
            // Scans the variants, returning on a match and otherwise building the list for the
            // message: variants x and y give "`x` or `y`".
            for (const auto& variant : named->variants) {
                if (variant.name == text) return std::nullopt;
                expected += expected.empty() ? "" : " or ";
                expected += "`" + variant.name + "`";
            }
            return fmt::format("unknown variant `{}`, expected {}", text, expected);
        }
        case Kind::tagged_union: {
            if (!value.is_object()) return invalid_type(value, fmt::format("internally tagged enum {}", name));
            auto tag = value.find(named->tag);
            if (tag == value.end()) return fmt::format("missing field `{}`", named->tag);
            if (!tag->is_string()) return invalid_type(*tag, "variant identifier");
            for (const auto& variant : named->variants)
                if (variant.name == tag->get_ref<const std::string&>()) return check_fields(variant.fields, named->tag);
            return fmt::format("unknown variant `{}`", tag->get<std::string>());
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_value(const TypeDesc& type, const nlohmann::json& value, Reading reading) {
    using F = TypeDesc::Form;
    switch (type.form) {
        case F::text: return value.is_string() ? std::nullopt : std::optional(invalid_type(value, "a string"));
        case F::boolean: return value.is_boolean() ? std::nullopt : std::optional(invalid_type(value, "a boolean"));
        case F::u16:
        case F::u32: {
            // Integers pass whether stored unsigned or signed, as long as they lie in 0..max: -1
            // fails the sign test, 70000 fails for u16, and a float such as 3.0 fails both tests.
            std::uint64_t max = type.form == F::u16 ? 0xFFFF : 0xFFFFFFFF;
            if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) return std::nullopt;
            if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
                static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max)
                return std::nullopt;
            return invalid_type(value, type.form == F::u16 ? "u16" : "u32");
        }
        case F::f64: return value.is_number() ? std::nullopt : std::optional(invalid_type(value, "f64"));
        case F::nullable: return value.is_null() ? std::nullopt : check_value(*type.inner, value, reading);
        case F::list:
            if (!value.is_array()) return invalid_type(value, "a sequence");
            for (const auto& item : value)
                if (auto why = check_value(*type.inner, item, reading)) return why;
            return std::nullopt;
        case F::map:
            if (!value.is_object()) return invalid_type(value, "a map");
            // Map values must be strings; the keys are object keys and need no check.
            for (const auto& [k, v] : value.items())
                if (!v.is_string()) return invalid_type(v, "a string");
            return std::nullopt;
        case F::nothing: return value.is_null() ? std::nullopt : std::optional(invalid_type(value, "unit"));
        case F::named: return check_named(type.name, value, reading);
        case F::any:
        case F::channel: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> check_arguments(const CommandSpec& spec, const nlohmann::json& args) {
    for (const auto& param : spec.params) {
        // Parameters are declared in snake_case and looked up under their camelCase key, the name
        // the refusal text also uses.
        std::string key = camel_case(param.name);
        const nlohmann::json* value = nullptr;
        // A non-object args has no members, so every parameter counts as missing.
        if (args.is_object()) {
            if (auto it = args.find(key); it != args.end()) value = &*it;
        }
        // Missing and null both pass for a nullable parameter; a missing non-nullable one is
        // refused here, while a present null falls through to check_value and is refused as the
        // wrong type.
        if (!value || value->is_null()) {
            if (param.type->form == TypeDesc::Form::nullable) continue;
            if (!value)
                return invalid_args_text(spec.name, key,
                                         fmt::format("command {} missing required key {}", spec.name, key));
        }
        // Parameters are checked in declaration order, and the first failure is the one reported.
        if (auto why = check_value(*param.type, *value)) return invalid_args_text(spec.name, key, *why);
    }
    return std::nullopt;
}

std::string unknown_command_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view why) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

namespace {
// Flags the answer as the surface's own error, so it is told apart from an error the command
// declares.
Answer surface_error(std::string text) {
    Answer answer = Answer::error(nlohmann::ordered_json(std::move(text)));
    answer.surface = true;
    return answer;
}
}  // namespace

Answer unknown_command(std::string_view name) { return surface_error(unknown_command_text(name)); }

Answer invalid_argument(std::string_view command, std::string_view key, std::string_view why) {
    return surface_error(invalid_args_text(command, key, why));
}

Answer missing_state(std::string_view command_name) {
    return surface_error(fmt::format(
        "state not managed for field `ko` on command `{}`. You must call `.manage()` before using this command",
        command_name));
}

namespace {
// Logs the exception text, then answers in the command's declared error form: a generic internal
// KorimelError, a recovery object typed IoError, the text itself, or, with no declared error, a
// rejection of the page's call.
Answer internal_failure(const CommandSpec& spec, std::string_view what) {
    log::target("korimel_lib")->error("command {} failed unexpectedly: {}", spec.name, what);
    switch (spec.error) {
        case ErrorForm::korimel:
            return Answer::error(new_korimel_error(ErrorKind::internal, "Something went wrong inside Korimel."));
        case ErrorForm::recovery:
            return Answer::error(nlohmann::ordered_json{{"type", "IoError"}, {"message", std::string(what)}});
        case ErrorForm::text: return Answer::error(nlohmann::json(std::string(what)));
        case ErrorForm::none: break;
    }
    return Answer::reject(std::string(what));
}

bool has_state(Needs needs, const Context& ctx) {
    // Needs::nothing passes even before setup; any other part, including state alone, requires
    // ctx.ko.
    if (needs == Needs::nothing) return true;
    if (!ctx.ko) return false;
    const Korimel& ko = *ctx.ko;
    if (includes(needs, Needs::session) && !ko.session) return false;
    if (includes(needs, Needs::executor) && !ko.executor) return false;
    if (includes(needs, Needs::workspaces) && !ko.workspaces) return false;
    if (includes(needs, Needs::folder_picker) && !(ctx.services && ctx.services->folder_picker)) return false;
    return true;
}

// The answer a call gets before its body may run: arguments of the wrong form are refused
// first, then a call whose body would meet absent state.
std::optional<Answer> refusal(const CommandSpec& spec, const nlohmann::json& args, const Context& ctx) {
    // Arguments are checked before state, so a call with bad arguments reports them even when the
    // state is absent.
    if (auto why = check_arguments(spec, args)) return surface_error(std::move(*why));
    if (!has_state(spec.needs_state, ctx)) return missing_state(spec.name);
    return std::nullopt;
}

Answer run_sync(const CommandSpec& spec, SyncHandler body, nlohmann::json args, Context& ctx) {
    if (auto refused = refusal(spec, args, ctx)) return std::move(*refused);
    try {
        return body(ctx, Args(std::move(args)));
    } catch (const std::exception& e) {
        return internal_failure(spec, e.what());
    } catch (...) {
        return internal_failure(spec, "unknown failure");
    }
}

// Takes everything by value, and the spec by pointer into the table, because the task outlives the
// dispatch call; arguments and state are checked again here on the runtime thread.
asio::awaitable<void> run_async(const CommandSpec* spec, AsyncHandler body, nlohmann::json args, Context ctx,
                                Dispatcher::Reply reply) {
    Answer answer;
    if (auto refused = refusal(*spec, args, ctx)) {
        answer = std::move(*refused);
    } else {
        try {
            answer = co_await body(ctx, Args(std::move(args)));
        } catch (const std::exception& e) {
            answer = internal_failure(*spec, e.what());
        } catch (...) {
            answer = internal_failure(*spec, "unknown failure");
        }
    }
    // The single reply for an asynchronous call, sent after either the refusal or the body's
    // answer.
    reply(std::move(answer));
}
}  // namespace

Dispatcher::Dispatcher(const std::vector<CommandSpec>& table) : table_(table) {
    // by_name_ keys are views of the names held in the table, so the table must outlive the
    // dispatcher; when a name repeats, emplace keeps the first row.
    for (const auto& spec : table_) by_name_.emplace(spec.name, &spec);
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

bool Dispatcher::dispatch(std::string_view name, nlohmann::json args, Context ctx, Reply reply) const {
    const CommandSpec* spec = find(name);
    if (!spec) return false;
    // Non-object args become an empty object, so a required parameter is then reported missing
    // rather than the payload's form.
    if (!args.is_object()) args = nlohmann::json::object();
    std::visit(overloaded{
                   [&](SyncHandler body) { reply(run_sync(*spec, body, std::move(args), ctx)); },
                   [&](AsyncHandler body) {
                       // on_receive runs on the calling thread before the spawn, and only when
                       // state exists and the arguments pass; otherwise ctx.received stays as
                       // given and the task's refusal answers. Args(args) copies, so args can
                       // still be moved into the task.
                       if (spec->on_receive && ctx.ko && !check_arguments(*spec, args))
                           ctx.received = spec->on_receive(ctx, Args(args));
                       auto executor = ctx.runtime->executor();
                       // Detached, so dispatch returns before the asynchronous answer exists.
                       asio::co_spawn(executor,
                                      run_async(spec, body, std::move(args), std::move(ctx), std::move(reply)),
                                      asio::detached);
                   },
               },
               spec->handler);
    // True means the call was found and will be answered, now or later from the task.
    return true;
}

}  // namespace korimel::commands

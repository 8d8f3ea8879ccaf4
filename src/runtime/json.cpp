/*
 * Wraps nlohmann::json with a strict parser, text formatting, member accessors, a nesting precheck
 * and reader-style error messages. The strict parser records each object's keys through nlohmann's
 * parse callback and rejects the text after parsing if a key repeats. A syntax error takes
 * precedence over a duplicate. The depth check works on raw text, so it can run before any parse.
 */
#include "runtime/json.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <vector>

namespace korimel::json {

namespace {
template <class J>
std::expected<J, std::string> parse_checked(std::string_view text) {
    // One set of seen keys for each object that is open, innermost last. The same key in nested or
    // sibling objects is therefore not a duplicate.
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    auto watch = [&](int, nlohmann::detail::parse_event_t event, J& parsed) {
        using E = nlohmann::detail::parse_event_t;
        switch (event) {
            case E::object_start: open_objects.emplace_back(); break;
            case E::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case E::key:
                // At a key event `parsed` holds the key as a string, and insert() reports false
                // the second time that key is seen. Only the first duplicate is kept for the
                // message.
                if (!open_objects.empty() && !open_objects.back().insert(parsed.template get<std::string>()).second &&
                    duplicate.empty())
                    duplicate = parsed.template get<std::string>();
                break;
            default: break;
        }
        // Returning true keeps every value, so the callback only watches and never prunes.
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value instead of throwing.
    J value = J::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        // Parse once more with exceptions to obtain the reader's own message.
        try {
            [[maybe_unused]] J again = J::parse(text.begin(), text.end());
        } catch (const nlohmann::json::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
        return std::unexpected(std::string("invalid JSON"));
    }
    // For example, {"a":1,"a":2} parses, but it fails here with "duplicate field `a`".
    if (!duplicate.empty()) return std::unexpected("duplicate field `" + duplicate + "`");
    return value;
}
}  // namespace

std::expected<Json, std::string> parse_strict(std::string_view text) { return parse_checked<Json>(text); }
std::expected<OrderedJson, std::string> parse_strict_ordered(std::string_view text) {
    return parse_checked<OrderedJson>(text);
}

std::string pretty(const OrderedJson& value) {
    // The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string pretty(const Json& value) { return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace); }
std::string compact(const Json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::optional<std::string> optional_string(const Json& value) {
    return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

const std::string* string_member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::string string_member_or(const Json& value, std::string_view key, std::string_view fallback) {
    const std::string* text = string_member(value, key);
    return text ? *text : std::string(fallback);
}

// Trace of "[[1]]" with max_depth 1: the first '[' makes depth 1, and the second makes 2 > 1, so
// the result is false. Brackets inside strings are ignored, and extra closers never take depth
// below zero.
bool json_nesting_within(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > max_depth) return false;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

namespace {
std::string describe_found(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        case Json::value_t::string:
            return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}
}  // namespace

std::optional<std::string> enum_member_name(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // {"Idle":null} gives "Idle". {"Idle":1}, an object with two keys, or {} gives nothing.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
    return std::nullopt;
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

}  // namespace korimel::json

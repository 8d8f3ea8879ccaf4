// JSON helpers on nlohmann::json.
//  - parse_strict: a member given twice anywhere makes the text undecodable.
//  - Integers and floats stay apart (is_number_integer / is_number_float), as nlohmann keeps them.
//  - nlohmann::json keeps members sorted by name (compact request bodies in ascending key
//    order); nlohmann::ordered_json keeps insertion order where a file or result fixes one.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korimel::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses `text`; fails with the reader's message, or "duplicate field `name`" when an object
// holds a member twice.
std::expected<Json, std::string> parse_strict(std::string_view text);
std::expected<OrderedJson, std::string> parse_strict_ordered(std::string_view text);

// Pretty form with two-space indentation, as the program's JSON files are written.
std::string pretty(const OrderedJson& value);
std::string pretty(const Json& value);

// Compact form, members as the value holds them.
std::string compact(const Json& value);

// The text of a string value; nothing for any other value.
std::optional<std::string> optional_string(const Json& value);
// The member `key` of `value` when `value` is an object and the member a string; nullptr
// otherwise. Points into `value`.
const std::string* string_member(const Json& value, std::string_view key);
// The same as a copy; `fallback` when there is no such string member.
std::string string_member_or(const Json& value, std::string_view key, std::string_view fallback = {});

// The member name of a value-less enumeration: a JSON string, or the only key of an object whose
// value is null (the object form of a member without data). Nothing for any other value.
std::optional<std::string> enum_member_name(const Json& value);

// The reader's words for a value of the wrong kind: "invalid type: integer `5`, expected a
// string". Command arguments and the program's own files are refused in the same words.
std::string invalid_type(const Json& found, std::string_view expected);

// Whether no array or object in JSON `text` is nested deeper than `max_depth` levels (the top
// level is 1). A linear scan that skips strings; says nothing about whether `text` parses.
// NOTE: run it before a reader that hands on what it parsed: nlohmann parses deep input without
// trouble, but dump and any walk over the value recurse once per level.
bool json_nesting_within(std::string_view text, std::size_t max_depth);

}  // namespace korimel::json

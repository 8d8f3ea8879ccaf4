// JSON helpers on nlohmann::json.
//  - parse_strict: a member given twice anywhere makes the text undecodable.
//  - Integers and floats stay apart (is_number_integer / is_number_float), as nlohmann keeps them.
//  - nlohmann::json keeps members sorted by name (compact request bodies in ascending key
//    order); nlohmann::ordered_json keeps insertion order where a file or result fixes one.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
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

}  // namespace korimel::json

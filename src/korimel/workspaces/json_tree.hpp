// A JSON document with every object member kept in file order, repeated names included.
//
// The store and binding files have per-key rules for repeated names: a known field given twice
// refuses the file, while a repeated map key keeps its last value and repeated unknown fields are
// skipped. A parsed nlohmann value has already collapsed repeats, so the readers walk this tree.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korimel::workspaces {

struct JsonMember;

struct JsonNode {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;  // any JSON number, read as a 64-bit float
    std::string text;
    std::vector<JsonNode> items;      // array
    std::vector<JsonMember> members;  // object, in file order
};

struct JsonMember {
    std::string key;
    JsonNode value;
};

// Parses one JSON value followed by nothing but white space; the reader's message on failure.
std::expected<JsonNode, std::string> parse_json_tree(std::string_view text);

// "null", "a boolean", ...: for the reasons a reader gives.
std::string_view describe(JsonNode::Kind kind);

}  // namespace korimel::workspaces

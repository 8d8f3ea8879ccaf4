#include "korimel/workspaces/json_tree.hpp"

#include <nlohmann/json.hpp>

namespace korimel::workspaces {

namespace {

// The store and binding files need a few levels. A file nested far deeper is damaged or hostile:
// the tree, its readers and its destruction all recurse once per level, so such a file would
// overflow the stack instead of being refused.
constexpr std::size_t kMaxDepth = 64;

// Builds the tree from nlohmann's SAX events. Containers under construction sit on a stack of
// pointers into their parents, which stay valid because a parent only grows after its child ends.
class TreeBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(JsonNode{}); }
    bool boolean(bool value) {
        JsonNode node{.kind = JsonNode::Kind::boolean};
        node.boolean = value;
        return add(std::move(node));
    }
    bool number_integer(json::number_integer_t value) { return number(static_cast<double>(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(static_cast<double>(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return number(value); }
    bool string(json::string_t& value) {
        JsonNode node{.kind = JsonNode::Kind::string};
        node.text = std::move(value);
        return add(std::move(node));
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(JsonNode::Kind::object); }
    bool key(json::string_t& name) {
        pending_key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonNode::Kind::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    JsonNode take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    bool number(double value) {
        JsonNode node{.kind = JsonNode::Kind::number};
        node.number = value;
        return add(std::move(node));
    }

    // Places a finished value in the open container (or as the root) and answers where it went.
    JsonNode* place(JsonNode node) {
        if (open_.empty()) {
            root_ = std::move(node);
            return &root_;
        }
        JsonNode& parent = *open_.back();
        if (parent.kind == JsonNode::Kind::array) {
            parent.items.push_back(std::move(node));
            return &parent.items.back();
        }
        parent.members.push_back(JsonMember{std::move(pending_key_), std::move(node)});
        return &parent.members.back().value;
    }

    bool add(JsonNode node) {
        place(std::move(node));
        return true;
    }
    bool open(JsonNode::Kind kind) {
        if (open_.size() >= kMaxDepth) {
            error_ = "nesting too deep";
            return false;
        }
        open_.push_back(place(JsonNode{.kind = kind}));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    JsonNode root_;
    std::vector<JsonNode*> open_;
    std::string pending_key_;
    std::string error_;
};

}  // namespace

std::expected<JsonNode, std::string> parse_json_tree(std::string_view text) {
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return builder.take_root();
}

std::string_view describe(JsonNode::Kind kind) {
    switch (kind) {
        case JsonNode::Kind::null: return "null";
        case JsonNode::Kind::boolean: return "a boolean";
        case JsonNode::Kind::number: return "a number";
        case JsonNode::Kind::string: return "a string";
        case JsonNode::Kind::array: return "an array";
        case JsonNode::Kind::object: return "an object";
    }
    return "a value";
}

}  // namespace korimel::workspaces

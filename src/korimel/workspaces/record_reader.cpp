/*
 * Turns a parsed JSON node into one slot per declared field, then reads typed values out of those
 * slots, reporting any failure as a text message. record_slots fills the slots by position for an
 * array or by key for an object. The read_* functions take a slot, which is null when the field
 * was absent, and either return its value or a "missing field" or "invalid type" message built by
 * wrong_type. Slots point into the caller's node, so that node must outlive them.
 */
#include "korimel/workspaces/record_reader.hpp"

#include <fmt/format.h>

namespace korimel::workspaces {

namespace {
// A null node means the field was absent. Any other node is reported with its actual kind next to
// the kind that was wanted.
std::unexpected<std::string> wrong_type(const JsonNode* node, std::string_view field, std::string_view expected) {
    if (!node) return std::unexpected(fmt::format("missing field `{}`", field));
    return std::unexpected(
        fmt::format("invalid type for `{}`: {}, expected {}", field, describe(node->kind), expected));
}
}  // namespace

Decoded<RecordSlots> record_slots(const JsonNode& node, std::initializer_list<std::string_view> fields,
                                  std::string_view record) {
    RecordSlots slots;
    // Every declared field starts null. A read on an absent field then reports it missing, and
    // callers can test the slot to apply a default instead.
    slots.values.assign(fields.size(), nullptr);
    if (node.kind == JsonNode::Kind::array) {
        // A shorter array is accepted and its trailing fields stay null. For example, three fields
        // and a two-item array leave slot 2 null.
        if (node.items.size() > fields.size())
            return std::unexpected(
                fmt::format("invalid length {} for {}, expected at most {}", node.items.size(), record, fields.size()));
        // These pointers address the node's own items, so they are valid only while the node
        // lives.
        for (std::size_t i = 0; i < node.items.size(); ++i) slots.values[i] = &node.items[i];
        slots.array_form = true;
        return slots;
    }
    if (node.kind != JsonNode::Kind::object)
        return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(node.kind), record));
    // Linear search over the declared names. The index ends equal to fields.size() when no name
    // matches.
    for (const auto& member : node.members) {
        std::size_t index = 0;
        for (auto field : fields) {
            if (field == member.key) break;
            ++index;
        }
        // The value of an unknown field is never inspected, so any kind is accepted there.
        if (index == fields.size()) continue;  // unknown field: skipped
        // This duplicate check works only because every slot started null.
        if (slots.values[index]) return std::unexpected(fmt::format("duplicate field `{}`", member.key));
        slots.values[index] = &member.value;
    }
    return slots;
}

Decoded<std::string> read_text(const JsonNode* node, std::string_view field) {
    if (!node || node->kind != JsonNode::Kind::string) return wrong_type(node, field, "a string");
    return node->text;
}

Decoded<bool> read_bool(const JsonNode* node, std::string_view field) {
    if (!node || node->kind != JsonNode::Kind::boolean) return wrong_type(node, field, "a boolean");
    return node->boolean;
}

Decoded<double> read_number(const JsonNode* node, std::string_view field) {
    if (!node || node->kind != JsonNode::Kind::number) return wrong_type(node, field, "a number");
    return node->number;
}

// "ask" and {"ask": null} both give "ask". {"ask": 1}, an object with two members, and a missing
// node are all refused.
Decoded<std::string> read_enum_name(const JsonNode* node, std::string_view field) {
    if (node && node->kind == JsonNode::Kind::string) return node->text;
    if (node && node->kind == JsonNode::Kind::object && node->members.size() == 1 &&
        node->members.front().value.kind == JsonNode::Kind::null)
        return node->members.front().key;
    return wrong_type(node, field, "an enumeration name");
}

}  // namespace korimel::workspaces

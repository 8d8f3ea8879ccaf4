// Shared rules of the program's small record files (the store and the folder binding): a record
// is an object (fields in any order, unknown fields skipped whatever their value, a known field
// twice refused) or an array of its values in declared order.
#pragma once

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "korimel/workspaces/json_tree.hpp"

namespace korimel::workspaces {

template <class T>
using Decoded = std::expected<T, std::string>;

struct RecordSlots {
    std::vector<const JsonNode*> values;  // per declared field; null when missing
    bool array_form = false;
};

// Sorts a record's values into its declared fields. An array longer than the field list, a
// known field given twice or a value that is neither object nor array is refused.
Decoded<RecordSlots> record_slots(const JsonNode& node, std::initializer_list<std::string_view> fields,
                                  std::string_view record);

Decoded<std::string> read_text(const JsonNode* node, std::string_view field);
Decoded<bool> read_bool(const JsonNode* node, std::string_view field);
Decoded<double> read_number(const JsonNode* node, std::string_view field);

// The name of a value-less enumeration member: a string, or an object whose only member has
// that name and the value null.
Decoded<std::string> read_enum_name(const JsonNode* node, std::string_view field);

}  // namespace korimel::workspaces

// A folder's binding file. Its reader opens the file itself, so the steps it takes on the text
// are taken here in the same order: the tree, the record's slots, the two texts.
#include "check.hpp"
#include "korimel/workspaces/json_tree.hpp"
#include "korimel/workspaces/record_reader.hpp"

namespace ws = korimel::workspaces;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tree = ws::parse_json_tree(korimel::fuzz::text_of(data, size));
    if (!tree) return 0;
    auto slots = ws::record_slots(*tree, {"user_id", "workspace_id"}, "struct Binding");
    if (!slots) return 0;
    FUZZ_EXPECT(slots->values.size() == 2);
    (void)ws::read_text(slots->values[0], "user_id");
    (void)ws::read_text(slots->values[1], "workspace_id");
    return 0;
}

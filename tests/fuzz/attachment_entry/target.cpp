// An attachment's entry file: an entry that reads is written back to a text that reads as the
// same entry.
#include "check.hpp"
#include "korimel/attachments/entry.hpp"

namespace att = korimel::attachments;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto entry = att::decode_entry(korimel::fuzz::text_of(data, size));
    if (!entry) return 0;
    auto again = att::decode_entry(att::encode_entry(*entry));
    FUZZ_EXPECT(again.has_value());
    FUZZ_EXPECT(*again == *entry);
    return 0;
}

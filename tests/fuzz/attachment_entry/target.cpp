// An attachment's entry file: an entry that reads is written back to a text that reads as the
// same entry.
#include "check.hpp"
#include "korimel/attachments/entry.hpp"

namespace att = korimel::attachments;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korimel::fuzz::expect_round_trip(korimel::fuzz::text_of(data, size), att::decode_entry, att::encode_entry);
    return 0;
}

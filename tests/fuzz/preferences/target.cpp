// The preferences file's text: what is read is written back to a text that reads the same.
// The reading of the file itself (its type, its size) is not fuzzed here: only its text.
#include "check.hpp"
#include "korimel/preferences/preferences.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = korimel::parse_app_preferences(korimel::fuzz::text_of(data, size));
    if (!read) return 0;
    auto again = korimel::parse_app_preferences(korimel::preferences_file_text(*read));
    FUZZ_EXPECT(again.has_value());
    FUZZ_EXPECT(*again == *read);
    return 0;
}

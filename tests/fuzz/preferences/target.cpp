// The preferences file's text: what is read is written back to a text that reads the same.
// The reading of the file itself (its type, its size) is not fuzzed here: only its text.
#include "check.hpp"
#include "korimel/preferences/preferences.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korimel::fuzz::expect_round_trip(korimel::fuzz::text_of(data, size), korimel::parse_app_preferences,
                                     korimel::preferences_file_text);
    return 0;
}

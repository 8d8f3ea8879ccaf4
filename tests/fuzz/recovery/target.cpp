// Recovery copies: the name the interface gives, and the file's text. The file reader opens the
// file itself, so its steps on the text are taken here in the same order: the nesting bound,
// the reader, and the stored form the copy is written back in.
#include <nlohmann/json.hpp>

#include "check.hpp"
#include "korimel/recovery/recovery.hpp"
#include "runtime/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = korimel::fuzz::text_of(data, size);
    if (!korimel::validate_recovery_filename(text)) {
        // The name becomes "<name>.json" in the recovery folder: it must stay a plain file name.
        FUZZ_EXPECT(!text.empty() && text.front() != '.');
        FUZZ_EXPECT(text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos);
    }
    if (!korimel::json::json_nesting_within(text, korimel::kRecoveryMaxNesting)) return 0;
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    (void)korimel::recovery_content(value);
    return 0;
}

// Names that come with dropped and attached files, and the session ids attachments are filed
// under: a cleaned name is a single path component of text, and an accepted session id holds
// nothing but the characters of a written UUID.
#include <algorithm>

#include "check.hpp"
#include "korimel/attachments/names.hpp"
#include "korimel/attachments/session_id.hpp"
#include "runtime/utf8.hpp"

namespace att = korimel::attachments;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = korimel::fuzz::text_of(data, size);
    auto name = att::sanitize_attachment_name(text);
    FUZZ_EXPECT(!name.empty());
    FUZZ_EXPECT(korimel::utf8::valid_text(name));
    FUZZ_EXPECT(name.find_first_of("/\\") == std::string::npos);
    FUZZ_EXPECT(name != "." && name != "..");
    FUZZ_EXPECT(korimel::utf8::count(name) <= 200);
    FUZZ_EXPECT(std::ranges::none_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; }));

    auto extension = att::extension_of(text);
    FUZZ_EXPECT(extension.find('.') == std::string::npos);

    if (att::validate_session_id(text)) {
        constexpr std::string_view kUuidCharacters = "0123456789abcdefABCDEF-{}:uU rRnNiIdD";
        FUZZ_EXPECT(text.find_first_not_of(kUuidCharacters) == std::string_view::npos);
    }
    return 0;
}

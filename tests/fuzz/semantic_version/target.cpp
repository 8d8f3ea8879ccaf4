// Two version texts (split at the first NUL): precedence is a total order, the same whichever
// side is asked.
#include "check.hpp"
#include "korimel/updates/version.hpp"

namespace up = korimel::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = korimel::fuzz::text_of(data, size);
    auto cut = text.find('\0');
    auto a = up::parse_semantic_version(text.substr(0, cut));
    if (!a) return 0;
    FUZZ_EXPECT((*a <=> *a) == 0);
    if (cut == std::string_view::npos) return 0;
    auto b = up::parse_semantic_version(text.substr(cut + 1));
    if (!b) return 0;
    auto ab = *a <=> *b;
    auto ba = *b <=> *a;
    FUZZ_EXPECT((ab < 0) == (ba > 0));
    FUZZ_EXPECT((ab == 0) == (ba == 0));
    return 0;
}

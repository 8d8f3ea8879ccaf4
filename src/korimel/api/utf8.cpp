/*
 * Checks, counts and truncates UTF-8 text by code points, with one lead-byte length table shared
 * by all three functions. Only valid also checks continuation bytes and the second-byte ranges
 * that rule out overlong forms, surrogates and values above U+10FFFF.
 */
#include "korimel/api/utf8.hpp"

namespace korimel::utf8 {

namespace {
// Length of the sequence starting with `lead`, 0 when it is not a lead byte.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}
}  // namespace

bool valid(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = sequence_length(c);
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        if (n >= 3) {
            auto c1 = static_cast<unsigned char>(text[i + 1]);
            if (c == 0xE0 && c1 < 0xA0) return false;                 // overlong
            if (c == 0xED && c1 >= 0xA0) return false;                // surrogates
            if (c == 0xF0 && c1 < 0x90) return false;                 // overlong
            if (c == 0xF4 && c1 >= 0x90) return false;                // above U+10FFFF
        }
        i += n;
    }
    return true;
}

std::string cut(std::string_view text, std::size_t max) {
    std::size_t i = 0, points = 0;
    while (i < text.size() && points < max) {
        std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
        // A byte that is not a lead byte counts as one code point. A sequence cut short by the end
        // can push i past the size, which the min below clamps.
        i += n ? n : 1;
        ++points;
    }
    return std::string(text.substr(0, std::min(i, text.size())));
}

std::size_t count(std::string_view text) {
    std::size_t i = 0, points = 0;
    while (i < text.size()) {
        std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
        i += n ? n : 1;
        ++points;
    }
    return points;
}

}  // namespace korimel::utf8

#include "runtime/utf8.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace korimel::utf8 {

namespace {
// Length of the sequence starting with `lead`, 0 when it is not a lead byte.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The range the byte after `lead` must fall in; narrower than 80..BF where the shortest form,
// the surrogates or the end of Unicode would otherwise be crossed.
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
    switch (lead) {
        case 0xE0: return {0xA0, 0xBF};  // overlong
        case 0xED: return {0x80, 0x9F};  // surrogates
        case 0xF0: return {0x90, 0xBF};  // overlong
        case 0xF4: return {0x80, 0x8F};  // above U+10FFFF
        default: return {0x80, 0xBF};
    }
}

// How many bytes from `i` on continue the sequence that `text[i]` leads: equal to its length
// when the character is well formed, less at the first byte that breaks it.
std::size_t well_formed_prefix(std::string_view text, std::size_t i, std::size_t length) {
    const auto [lo, hi] = second_byte_range(static_cast<unsigned char>(text[i]));
    std::size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    return k;
}
}  // namespace

bool valid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
        if (n == 0 || well_formed_prefix(text, i, n) != n) return false;
        i += n;
    }
    return true;
}

bool valid_text(std::string_view text) { return text.find('\0') == std::string_view::npos && valid(text); }

std::string decode_lossy(std::string_view bytes, Replace replace) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            // Runs of ASCII are the common case: copy them in one go.
            std::size_t j = i + 1;
            while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
            out.append(bytes.substr(i, j - i));
            i = j;
            continue;
        }
        const std::size_t n = sequence_length(static_cast<unsigned char>(bytes[i]));
        const std::size_t k = n == 0 ? 1 : well_formed_prefix(bytes, i, n);
        if (n != 0 && k == n) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        out.append(kReplacementCharacter);
        i += replace == Replace::maximal_subpart ? k : 1;
    }
    return out;
}

char32_t next(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = std::max<std::size_t>(1, std::min(sequence_length(lead), text.size() - i));
    if (n == 1) {
        ++i;
        return lead;
    }
    char32_t cp = lead & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    return cp;
}

// Unicode's Default_Ignorable_Code_Point, whole, in order (DerivedCoreProperties, Unicode 16).
constexpr std::array<std::pair<char32_t, char32_t>, 17> kDefaultIgnorable = {{
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x061C, 0x061C},    // Arabic letter mark
    {0x115F, 0x1160},    // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width space, joiners, directional marks
    {0x202A, 0x202E},    // directional embeddings and overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, isolates, deprecated format controls
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFEFF, 0xFEFF},    // zero-width no-break space
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFF8},    // unassigned specials
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0xE0000, 0xE0FFF},  // tags and supplementary variation selectors
}};

bool is_invisible_control(char32_t cp) {
    const auto* range = std::upper_bound(kDefaultIgnorable.begin(), kDefaultIgnorable.end(), cp,
                                         [](char32_t c, const auto& r) { return c < r.first; });
    return range != kDefaultIgnorable.begin() && cp <= std::prev(range)->second;
}

std::string strip_invisible_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (!is_invisible_control(next(text, i))) out.append(text.substr(start, i - start));
    }
    return out;
}

bool has_invisible_controls(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (is_invisible_control(next(text, i))) return true;
    return false;
}

namespace {
struct Walked {
    std::size_t bytes = 0;   // never past the end of the text
    std::size_t points = 0;  // code points passed, a stray byte counting as one
};

// Steps over the first `max` code points of `text`, by lead bytes alone.
Walked walk(std::string_view text, std::size_t max) {
    Walked w;
    while (w.bytes < text.size() && w.points < max) {
        const std::size_t n = sequence_length(static_cast<unsigned char>(text[w.bytes]));
        w.bytes += n ? n : 1;
        ++w.points;
    }
    w.bytes = std::min(w.bytes, text.size());
    return w;
}
}  // namespace

std::string cut(std::string_view text, std::size_t max) { return std::string(text.substr(0, walk(text, max).bytes)); }

std::size_t count(std::string_view text, std::size_t limit) { return walk(text, limit).points; }

}  // namespace korimel::utf8

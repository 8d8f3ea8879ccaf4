/*
 * Validates UTF-8, converts invalid bytes lossily and trims Unicode White_Space from text, all
 * through GLib. trim_white_space returns a view into its argument rather than a copy.
 */
#include "korimel/workspaces/text.hpp"

#include <glib.h>

namespace korimel::workspaces {

namespace {
// The White_Space property: GLib's g_unichar_isspace leaves out U+000B and U+0085.
bool is_white_space(gunichar c) {
    // Exactly the White_Space code points: the controls U+0009 to U+000D, U+0085, and the Unicode
    // space separators.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
}  // namespace

bool is_utf8(std::string_view bytes) {
    return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

// Valid input is copied unchanged. Otherwise g_utf8_make_valid substitutes U+FFFD for each invalid
// sequence.
std::string lossy_utf8(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Trims from both ends, stepping back one character at a time. For example, " a" followed by
// U+3000 gives "a", and all-white text gives an empty view.
std::string_view trim_white_space(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (begin < end) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !is_white_space(g_utf8_get_char(last))) break;
        end = last;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace korimel::workspaces

/*
 * Trims a text by returning a view into it, never a copy: the ASCII forms skip any of the given
 * blank bytes, while trim_white_space steps over whole UTF-8 characters through GLib and tests
 * each with is_white_space.
 */
#include "runtime/trim.hpp"

#include <glib.h>

namespace korimel {

std::string_view trim_start(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    // An empty or all-blank text gives an empty view.
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim_end(std::string_view text, std::string_view blanks) {
    const auto last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim(std::string_view text, std::string_view blanks) {
    return trim_end(trim_start(text, blanks), blanks);
}

// NOTE: GLib's g_unichar_isspace leaves out U+000B and U+0085, so the property is spelled out.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (begin < end) {
        // Steps back from end to the start of the character before it; a null result ends the
        // loop.
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !is_white_space(g_utf8_get_char(last))) break;
        end = last;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace korimel

#include "korimel/workspaces/slug.hpp"

#include <glib.h>

#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel {

namespace {

bool is_mark(gunichar c) {
    auto type = g_unichar_type(c);
    return type == G_UNICODE_SPACING_MARK || type == G_UNICODE_NON_SPACING_MARK;
}

// Alphabetic or numeric, of any script. The circled letters are alphabetic though GLib files
// them as symbols.
bool is_alphanumeric(gunichar c) {
    if (c >= 0x24B6 && c <= 0x24E9) return true;
    switch (g_unichar_type(c)) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER: return true;
        default: return false;
    }
}

// The full lower-case mapping of one character. U+0130 is the one character whose full mapping
// differs from the simple one; the other special cases depend on context or language. GLib maps
// only letters, so the Roman numerals and circled letters, which have lower-case forms too, are
// mapped here.
void append_lower(std::string& out, gunichar c) {
    if (c == 0x130) {
        out += "i\xCC\x87";  // i, U+0307
        return;
    }
    gunichar lower = g_unichar_tolower(c);
    if (c >= 0x2160 && c <= 0x216F) lower = c + 0x10;  // Ⅰ..Ⅿ
    if (c >= 0x24B6 && c <= 0x24CF) lower = c + 0x1A;  // Ⓐ..Ⓩ
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(lower, buffer)));
}

void drop_trailing_hyphens(std::string& slug) {
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
}

}  // namespace

std::string project_folder_slug(std::string_view name) {
    // Bytes that are not UTF-8 cannot reach here from the pages; treat them as separators.
    std::string text = utf8::decode_lossy(name, utf8::Replace::each_byte);
    std::string_view trimmed = trim_white_space(text);

    std::string slug;
    bool in_word = false;
    for (const char* p = trimmed.data(); p < trimmed.data() + trimmed.size(); p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        // A combining mark belongs to the letter it sits on (an Indic vowel sign must not split a
        // word in two); anywhere else, like a variation selector after a symbol, it separates.
        in_word = is_alphanumeric(c) || (in_word && is_mark(c));
        if (in_word)
            append_lower(slug, c);
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    drop_trailing_hyphens(slug);

    // Characters, not bytes: cut at the start of the 49th character.
    const char* cut = slug.data();
    const char* end = slug.data() + slug.size();
    for (std::size_t n = 0; n < kSlugMaxCharacters && cut < end; ++n) cut = g_utf8_next_char(cut);
    slug.resize(static_cast<std::size_t>(cut - slug.data()));
    drop_trailing_hyphens(slug);

    return slug.empty() ? std::string(kUntitledSlug) : slug;
}

}  // namespace korimel

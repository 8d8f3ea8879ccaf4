#include "korimel/attachments/names.hpp"

#include <vector>

#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel::attachments {

namespace {

constexpr std::size_t kMaxNameChars = 200;
// Longer tails after a dot are no extension worth keeping: every attachable one is short.
constexpr std::size_t kMaxKeptExtensionChars = 16;

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// NOTE: some invisible characters are part of the letters around them, and a name without them
// is misspelt. A variation selector picks the form of the character before it: U+FE0F the emoji
// form (a red heart), U+FE00-FE0E and U+E0100-E01EF a form of a symbol or an ideograph (one
// registered form of a family name's character), U+180B-180D and U+180F the form of a Mongolian
// letter. U+200D joins emoji into one (a family, a rainbow flag), U+200C keeps two Persian
// letters from joining and U+034F keeps combining marks in their written order. Between the
// characters they belong to none of them can reorder or hide text; anywhere else that is all
// they can do, so there they go with the rest.
enum class Joining { none, selector, joiner };

Joining joining_of(char32_t cp) {
    if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) || (cp >= 0x180B && cp <= 0x180D) ||
        cp == 0x180F)
        return Joining::selector;
    if (cp == 0x200D || cp == 0x200C || cp == 0x034F) return Joining::joiner;
    return Joining::none;
}

struct Char {
    std::string_view bytes;
    char32_t cp;
};

// A character that shows: no blank, no joining character.
bool shows(char32_t cp) { return joining_of(cp) == Joining::none && !is_white_space(cp); }

// A character a joiner joins: one that shows, other than the ASCII punctuation that parts the
// words of a file name ("_", "-", ".").
bool joinable(char32_t cp) {
    const bool ascii_alnum = (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    return shows(cp) && (cp >= 0x80 || ascii_alnum);
}

// Whether the joining character at `i` stands where it belongs: a selector right after a
// character that shows, a joiner between two it can join (the one before may carry its
// selector, as the white flag of a rainbow flag does).
bool joins(const std::vector<Char>& chars, std::size_t i) {
    // Past either end (k wraps below zero) stands nothing, which joins nothing: a blank.
    const auto at = [&](std::size_t k) { return k < chars.size() ? chars[k].cp : char32_t{' '}; };
    if (joining_of(chars[i].cp) == Joining::selector) return shows(at(i - 1));
    const bool selected_before = joining_of(at(i - 1)) == Joining::selector && joinable(at(i - 2));
    return (joinable(at(i - 1)) || selected_before) && joinable(at(i + 1));
}

}  // namespace

std::string sanitize_attachment_name(std::string_view name) {
    if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::string text = utf8::decode_lossy(name, utf8::Replace::each_byte);
    std::vector<Char> chars;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = utf8::next(text, i);
        if (is_control(cp) || (utf8::is_invisible_control(cp) && joining_of(cp) == Joining::none)) continue;
        chars.push_back({std::string_view(text).substr(start, i - start), cp});
    }
    std::size_t stem_end = chars.size();
    std::size_t tail_begin = chars.size();
    if (chars.size() > kMaxNameChars) {
        stem_end = kMaxNameChars;
        for (std::size_t i = chars.size(); i-- > 1;) {
            if (chars[i].bytes != ".") continue;
            const std::size_t tail = chars.size() - i;  // the dot and the extension
            if (tail <= kMaxKeptExtensionChars + 1) {
                stem_end = kMaxNameChars - tail;
                tail_begin = i;
            }
            break;
        }
        chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(stem_end),
                    chars.begin() + static_cast<std::ptrdiff_t>(tail_begin));
    }
    // Judged on what the cut kept, so that no joiner is left at the edge of a cut.
    std::string kept;
    for (std::size_t i = 0; i < chars.size(); ++i)
        if (joining_of(chars[i].cp) == Joining::none || joins(chars, i)) kept += chars[i].bytes;
    std::string out(trim_white_space(kept));
    if (out.empty() || out == "." || out == "..") return "attachment";
    return out;
}

std::string extension_of(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace korimel::attachments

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

}  // namespace

std::string sanitize_attachment_name(std::string_view name) {
    if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::string text = utf8::decode_lossy(name, utf8::Replace::each_byte);
    std::vector<std::string_view> chars;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = utf8::next(text, i);
        if (is_control(cp) || utf8::is_invisible_control(cp)) continue;
        chars.emplace_back(text.data() + start, i - start);
    }
    std::size_t stem_end = chars.size();
    std::size_t tail_begin = chars.size();
    if (chars.size() > kMaxNameChars) {
        stem_end = kMaxNameChars;
        for (std::size_t i = chars.size(); i-- > 1;) {
            if (chars[i] != ".") continue;
            const std::size_t tail = chars.size() - i;  // the dot and the extension
            if (tail <= kMaxKeptExtensionChars + 1) {
                stem_end = kMaxNameChars - tail;
                tail_begin = i;
            }
            break;
        }
    }
    std::string kept;
    for (std::size_t i = 0; i < stem_end; ++i) kept += chars[i];
    for (std::size_t i = tail_begin; i < chars.size(); ++i) kept += chars[i];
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

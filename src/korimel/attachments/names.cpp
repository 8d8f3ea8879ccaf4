#include "korimel/attachments/names.hpp"

#include <glib.h>

#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel::attachments {

namespace {

constexpr std::size_t kMaxNameChars = 200;

bool is_control(gunichar cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string sanitize_attachment_name(std::string_view name) {
    if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::string text = utf8::decode_lossy(name, utf8::Replace::each_byte);
    std::string kept;
    std::size_t chars = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end; p = g_utf8_next_char(p)) {
        if (is_control(g_utf8_get_char(p))) continue;
        if (chars == kMaxNameChars) break;
        kept.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
        ++chars;
    }
    std::string out(trim_white_space(kept));
    if (out.empty() || out == "." || out == "..") return "attachment";
    return out;
}

}  // namespace korimel::attachments

/*
 * Checks the two values a run-event request takes from the page: a run id accepted in four UUID
 * spellings, all reduced to one 36-character hyphenated check, and a resume id kept only when it
 * is a short run of ASCII digits.
 */
#include "korimel/stream/run_id.hpp"

#include <algorithm>

namespace korimel::stream {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hyphenated(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen_slot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_slot ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

}  // namespace

bool is_run_id(std::string_view text) {
    if (text.size() == 32) return std::ranges::all_of(text, is_hex);
    // The braces must wrap exactly 36 characters; any other braced text falls through and fails
    // the plain check on its leading "{".
    if (text.starts_with('{') && text.ends_with('}') && text.size() == 38) return is_hyphenated(text.substr(1, 36));
    if (text.starts_with("urn:uuid:")) return is_hyphenated(text.substr(9));
    return is_hyphenated(text);
}

std::optional<std::string> kept_last_event_id(const std::optional<std::string>& given) {
    if (!given || given->empty() || given->size() > 32 || !std::ranges::all_of(*given, is_digit)) return std::nullopt;
    return given;
}

}  // namespace korimel::stream

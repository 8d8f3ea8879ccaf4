/*
 * Turns raw output bytes into text lines. LineAssembler takes chunks split anywhere, joins them up
 * to each line feed, keeps at most max_line_ bytes per line, drops a trailing carriage return, and
 * passes the finished line through decode_utf8_lossy, which keeps well-formed UTF-8 and puts
 * U+FFFD in place of each bad sequence. finish flushes a last line that had no line feed.
 */
#include "korimel/executor/lines.hpp"

namespace korimel {

std::string decode_utf8_lossy(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < n) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Lead bytes C0, C1, F5 to FF and stray continuation bytes fall to the else branch; E0,
        // ED, F0 and F4 narrow the second byte to exclude overlong forms, surrogates and values
        // past U+10FFFF.
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c == 0xE0) { need = 2; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) need = 2;
        else if (c == 0xED) { need = 2; hi = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) need = 2;
        else if (c == 0xF0) { need = 3; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) need = 3;
        else if (c == 0xF4) { need = 3; hi = 0x8F; }
        else {
            out += kReplacement;
            ++i;
            continue;
        }
        // Only the second byte has a narrowed range; the maximal valid prefix is replaced once.
        std::size_t j = i + 1;
        bool ok = true;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            if (j >= n) { ok = false; break; }
            const unsigned char b = byte(j);
            const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
            if (b < l || b > h) { ok = false; break; }
        }
        if (ok) {
            out.append(s.substr(i, need + 1));
        } else {
            out += kReplacement;
        }
        // On failure j stops at the offending byte, which is read again as a new lead: "\xE2\x82A"
        // gives one U+FFFD, then "A".
        i = j;
    }
    return out;
}

void LineAssembler::feed(std::string_view bytes, std::vector<std::string>& out) {
    while (!bytes.empty()) {
        const auto nl = bytes.find('\n');
        const auto chunk = bytes.substr(0, nl);
        if (!overflow_) {
            // partial_ never grows past max_line_: with max_line_ 4, "ab" then "cdef" keeps "abcd"
            // and drops the rest up to the line feed.
            const std::size_t room = max_line_ - partial_.size();
            if (chunk.size() > room) {
                partial_.append(chunk.substr(0, room));
                overflow_ = true;
            } else {
                partial_.append(chunk);
            }
        }
        // Set even for an empty chunk, so a lone "\n" yields an empty line.
        has_partial_ = true;
        if (nl == std::string_view::npos) return;
        out.push_back(finish_line());
        bytes.remove_prefix(nl + 1);
    }
}

std::optional<std::string> LineAssembler::finish() {
    if (!has_partial_) return std::nullopt;
    return finish_line();
}

std::string LineAssembler::finish_line() {
    // A cut line keeps its last byte; a character split by the cut decodes to U+FFFD.
    if (!overflow_ && !partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    std::string line = decode_utf8_lossy(partial_);
    partial_.clear();
    has_partial_ = false;
    overflow_ = false;
    return line;
}

}  // namespace korimel

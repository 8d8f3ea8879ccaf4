/*
 * Splits a byte stream into lines as it arrives. feed keeps the unfinished tail in partial_ across
 * calls, capped at max_line_ bytes, and finish_line drops a final carriage return, decodes the
 * text and resets all three fields for the next line.
 */
#include "platform/lines.hpp"

#include "runtime/utf8.hpp"

namespace korimel::platform {

void LineAssembler::feed(std::string_view bytes, std::vector<std::string>& out) {
    while (!bytes.empty()) {
        const auto nl = bytes.find('\n');
        const auto chunk = bytes.substr(0, nl);
        if (!overflow_) {
            // partial_ never grows past max_line_, so this cannot wrap. For example, with
            // max_line_ 4, partial_ "ab" and chunk "cdef", room is 2: "cd" is kept and the rest of
            // the line is skipped until its line feed.
            const std::size_t room = max_line_ - partial_.size();
            if (chunk.size() > room) {
                partial_.append(chunk.substr(0, room));
                overflow_ = true;
            } else {
                partial_.append(chunk);
            }
        }
        // This is set even when nothing was appended (an empty or skipped chunk), so finish still
        // reports a last line that has no line feed.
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
    // A cut line keeps its last byte, because that byte is not the one before the line feed.
    if (!overflow_ && !partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    std::string line = utf8::decode_lossy(partial_);
    partial_.clear();
    has_partial_ = false;
    overflow_ = false;
    return line;
}

}  // namespace korimel::platform

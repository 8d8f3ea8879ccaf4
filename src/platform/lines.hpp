// Line framing of a child process's output streams: lines end at a line feed (a carriage return
// before it goes too), text is decoded as UTF-8 with replacement, and one line holds at most
// kMaxLineBytes bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korimel::platform {

// NOTE: a line longer than this keeps its first kMaxLineBytes bytes; the rest up to the line
// feed is dropped, so a child that never ends a line cannot exhaust memory.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;

class LineAssembler {
public:
    explicit LineAssembler(std::size_t max_line = kMaxLineBytes) : max_line_(max_line) {}
    // Appends bytes and moves every completed line (decoded) to `out`.
    void feed(std::string_view bytes, std::vector<std::string>& out);
    // At the end of the stream: the text after the last line feed, if any.
    std::optional<std::string> finish();

private:
    std::string finish_line();
    std::size_t max_line_;
    std::string partial_;
    bool has_partial_ = false;
    bool overflow_ = false;
};

}  // namespace korimel::platform

// UTF-8 for texts that come from outside (service answers, child processes, file names,
// environment). The one decoder and the one validity rule of the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korimel::utf8 {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid(std::string_view text);
// Valid and free of NUL bytes: text that can stand in a path, a C string or a GLib call.
bool valid_text(std::string_view text);

// How much of a broken sequence one U+FFFD stands for.
enum class Replace {
    // One per maximal invalid subpart, as stream decoders do: a cut "\xE2\x82" is one U+FFFD.
    maximal_subpart,
    // One per byte that does not start a well-formed character: a cut "\xE2\x82" is two.
    each_byte,
};

// Valid UTF-8 from any bytes, each invalid sequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes, Replace replace = Replace::maximal_subpart);

// The code point that starts at `i` in valid UTF-8 `text`; `i` moves past it.
char32_t next(std::string_view text, std::size_t& i);

// Default-ignorable code points (Unicode's Default_Ignorable_Code_Point: bidirectional controls,
// zero-width characters, fillers, soft hyphen, invisible operators, variation selectors, tag
// characters): shown as nothing, yet they reorder or hide what stands around them, so "exe.png"
// can read as "gnp.exe" and two names that look the same differ.
bool is_invisible_control(char32_t cp);
// Valid UTF-8 `text` without them.
std::string strip_invisible_controls(std::string_view text);
// Whether valid UTF-8 `text` holds any of them.
bool has_invisible_controls(std::string_view text);

// The first `max` code points of valid UTF-8 `text`, never splitting a character.
std::string cut(std::string_view text, std::size_t max);
// The code points of `text`, counted no further than `limit`: a bound check on a text of any
// size then costs what the bound does.
std::size_t count(std::string_view text, std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace korimel::utf8

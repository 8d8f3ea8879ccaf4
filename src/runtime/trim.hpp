// Blank removal at the ends of a text. Two notions of blank on purpose: ASCII blanks for texts
// that machines read (addresses, header values, e-mail addresses), Unicode white space for names
// a person typed (folder and file names), where a no-break or ideographic space is blank too.
#pragma once

#include <string_view>

namespace korimel {

// The C locale's isspace set.
inline constexpr std::string_view kAsciiBlanks = " \t\n\r\f\v";

std::string_view trim(std::string_view text, std::string_view blanks = kAsciiBlanks);
std::string_view trim_start(std::string_view text, std::string_view blanks = kAsciiBlanks);
std::string_view trim_end(std::string_view text, std::string_view blanks = kAsciiBlanks);

// Unicode's White_Space property.
bool is_white_space(char32_t code_point);
// Removes Unicode white space from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace korimel

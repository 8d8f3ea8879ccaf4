// Standard Base64 (RFC 4648 alphabet, "=" padding) as files and pasted images travel to and from
// the pages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korimel::base64 {

std::string encode(std::string_view bytes);

// The length of the Base64 text of `count` bytes.
constexpr std::size_t encoded_size(std::size_t count) { return (count + 2) / 3 * 4; }

// Turns the `count` bytes that stand in `buffer` from `offset` on into their Base64 text, which
// then is the whole buffer. Large files are read straight to the end of a buffer of their encoded
// size and encoded there, so the bytes and their text never take memory side by side. With at
// least a third of `count` free before the bytes (`encoded_size(count) - count` always is), every
// group of four characters lands behind the bytes still to be read; with less, the bytes are moved
// up first.
void encode_in_place(std::string& buffer, std::size_t offset, std::size_t count);

// Strict: the standard alphabet only, padding where the length calls for it, no white space, no
// non-zero trailing bits. Nothing for any other text.
std::optional<std::string> decode_strict(std::string_view text);

}  // namespace korimel::base64

// Standard Base64 (RFC 4648 alphabet, "=" padding) as files and pasted images travel to and from
// the pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korimel::base64 {

std::string encode(std::string_view bytes);

// Strict: the standard alphabet only, padding where the length calls for it, no white space, no
// non-zero trailing bits. Nothing for any other text.
std::optional<std::string> decode_strict(std::string_view text);

}  // namespace korimel::base64

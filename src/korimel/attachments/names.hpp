// Display names of attached and dropped files.
#pragma once

#include <string>
#include <string_view>

namespace korimel::attachments {

// The cleaned name of a file: the part after the last "/" or "\", control characters dropped,
// at most 200 characters, white space trimmed; "attachment" for an empty name, "." or "..".
std::string sanitize_attachment_name(std::string_view name);

// `bytes` as UTF-8 text, each byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace korimel::attachments

// Display names of attached and dropped files.
#pragma once

#include <string>
#include <string_view>

namespace korimel::attachments {

// The cleaned name of a file: the part after the last "/" or "\", control characters dropped,
// at most 200 characters, white space trimmed; "attachment" for an empty name, "." or "..".
std::string sanitize_attachment_name(std::string_view name);

}  // namespace korimel::attachments

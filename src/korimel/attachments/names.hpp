// Display names of attached and dropped files, and the extension the store files them under.
#pragma once

#include <string>
#include <string_view>

namespace korimel::attachments {

// The cleaned name of a file: the part after the last "/" or "\", control characters and the
// invisible controls that reorder or hide text (utf8::is_invisible_control) dropped, at most
// 200 characters, white space trimmed; "attachment" for an empty name, "." or "..". Some of
// those controls belong to the letters they stand between and stay there: a variation selector
// (U+FE00-FE0F, U+E0100-E01EF, the Mongolian U+180B-180D and U+180F) after a character that
// shows, the joiners U+200D, U+200C and U+034F between two letters (or emoji, or marks).
// A longer name is cut in its stem so that a short extension survives the cut: a name that lost
// its extension could no longer be attached.
std::string sanitize_attachment_name(std::string_view name);

// The text after the last dot of `name`, lower-cased in ASCII; empty when there is no dot or the
// dot is the first character (".png" has no extension).
std::string extension_of(std::string_view name);

}  // namespace korimel::attachments

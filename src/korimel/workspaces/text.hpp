// Text rules shared by the folder checks and the folder names.
#pragma once

#include <string>
#include <string_view>

namespace korimel::workspaces {

bool is_utf8(std::string_view bytes);

// For display only: bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace korimel::workspaces

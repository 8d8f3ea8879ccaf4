// The folder name of a new project folder, made from the name the artist gave.
#pragma once

#include <string>
#include <string_view>

namespace korimel {

inline constexpr std::string_view kUntitledSlug = "untitled-session";
inline constexpr std::size_t kSlugMaxCharacters = 48;

// Letters and numbers of any script, lower-cased; every run of anything else becomes one "-";
// no hyphen at either end; at most 48 characters; "untitled-session" when nothing is left.
std::string project_folder_slug(std::string_view name);

}  // namespace korimel

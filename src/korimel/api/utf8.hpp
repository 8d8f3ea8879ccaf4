// UTF-8 helpers for texts that come from outside (service answers, environment).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korimel::utf8 {

bool valid(std::string_view text);
// The first `max` code points of valid UTF-8 `text`, never splitting a character.
std::string cut(std::string_view text, std::size_t max);
std::size_t count(std::string_view text);

}  // namespace korimel::utf8

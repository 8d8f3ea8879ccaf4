/*
 * Joins snake_case words by dropping each underscore and uppercasing the letter after it;
 * camel_case leaves the first letter as written, pascal_case uppercases it.
 */
#include "runtime/snake_case.hpp"

#include <cctype>

namespace korimel {

namespace {
std::string joined(std::string_view snake_name, bool upper_first) {
    std::string out;
    out.reserve(snake_name.size());
    bool upper = upper_first;
    for (char c : snake_name) {
        // Runs of underscores collapse, so "a__b" gives "aB", and a trailing underscore adds
        // nothing.
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}
}  // namespace

std::string camel_case(std::string_view snake_name) { return joined(snake_name, false); }
std::string pascal_case(std::string_view snake_name) { return joined(snake_name, true); }

}  // namespace korimel

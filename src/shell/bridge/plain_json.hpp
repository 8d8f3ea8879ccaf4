// A fast reader for the JSON the bridge script sends. nlohmann's reader takes seconds over a
// pasted image's tens of megabytes of Base64; this one copies a string's plain run at once and
// bounds nesting as it goes. It reads the plain subset (ASCII text, numbers that fit 64 bits)
// and leaves everything else to nlohmann: for any text it accepts, the value equals nlohmann's.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

namespace korimel::shell::bridge {

enum class PlainJsonFailure {
    too_deep,   // arrays and objects nest deeper than the limit
    not_plain,  // not in the plain subset, or not JSON at all: ask nlohmann
};

std::expected<nlohmann::json, PlainJsonFailure> read_plain_json(std::string_view text, std::size_t max_depth);

}  // namespace korimel::shell::bridge

// Reads the JSON text a page posts. A pasted image arrives as tens of megabytes of Base64, which
// nlohmann's reader takes seconds over; simdjson reads it in milliseconds, and the value is then
// built with each string copied once. Whatever simdjson declines (numbers past 64 bits, broken
// text) is read by nlohmann, so the value always equals nlohmann's reading.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

namespace korimel::shell::bridge {

enum class JsonFailure {
    too_deep,  // arrays and objects nest deeper than the limit
    invalid,   // not JSON
};

std::expected<nlohmann::json, JsonFailure> read_json(std::string_view text, std::size_t max_depth);

}  // namespace korimel::shell::bridge

#include "shell/bridge/json_reader.hpp"

#include <simdjson.h>

#include "runtime/json.hpp"

namespace korimel::shell::bridge {

namespace {

// NOTE: recursion is bounded by the parser's depth limit.
nlohmann::json to_value(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
        case Type::OBJECT: {
            nlohmann::json out = nlohmann::json::object();
            // A member given twice keeps the last value, as nlohmann's reader does.
            for (auto [key, value] : simdjson::dom::object(element)) out[std::string(key)] = to_value(value);
            return out;
        }
        case Type::ARRAY: {
            nlohmann::json out = nlohmann::json::array();
            for (auto item : simdjson::dom::array(element)) out.push_back(to_value(item));
            return out;
        }
        case Type::STRING: return std::string(std::string_view(element));
        case Type::INT64: {
            // nlohmann keeps integers without a sign as unsigned.
            std::int64_t n = int64_t(element);
            return n >= 0 ? nlohmann::json(static_cast<std::uint64_t>(n)) : nlohmann::json(n);
        }
        case Type::UINT64: return std::uint64_t(element);
        case Type::DOUBLE: return double(element);
        case Type::BOOL: return bool(element);
        case Type::NULL_VALUE: return nullptr;
    }
    return nullptr;
}

}  // namespace

std::expected<nlohmann::json, JsonFailure> read_json(std::string_view text, std::size_t max_depth) {
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), max_depth) == simdjson::SUCCESS) {
        auto document = parser.parse(text.data(), text.size());
        if (document.error() == simdjson::SUCCESS) return to_value(document.value_unsafe());
    }
    // NOTE: simdjson's own depth count is off by one for some limits; the scan decides.
    if (!json::json_nesting_within(text, max_depth)) return std::unexpected(JsonFailure::too_deep);
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::unexpected(JsonFailure::invalid);
    return value;
}

}  // namespace korimel::shell::bridge

// Two readers of the same text must agree: the bridge's fast reader answers exactly what
// nlohmann's reader answers, or refuses a text nested deeper than its limit.
#include <nlohmann/json.hpp>

#include "check.hpp"
#include "runtime/json.hpp"
#include "shell/bridge/json_reader.hpp"

using korimel::shell::bridge::JsonFailure;

namespace {

// Equal as values, and of the same number kinds: nlohmann's == takes 1 and 1.0 for equal, while
// a command argument read as a float where the page sent an integer is refused.
bool same(const nlohmann::json& a, const nlohmann::json& b) {
    // NOTE: "-0" reads as unsigned 0 here (simdjson drops the sign of an integer zero) and as
    // signed 0 in nlohmann's reader; every integer reader of the program takes both kinds.
    if (a.is_number_integer() && b.is_number_integer() && a == 0 && b == 0) return true;
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !same(x.value(), y.value())) return false;
        return true;
    }
    if (a.is_number_float()) {
        // Same bits, so that -0.0 and 0.0 are told apart.
        double p = a.get<double>(), q = b.get<double>();
        return std::memcmp(&p, &q, sizeof p) == 0;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kDepth = 16;
    auto text = korimel::fuzz::text_of(data, size);
    auto fast = korimel::shell::bridge::read_json(text, kDepth);
    bool within = korimel::json::json_nesting_within(text, kDepth);
    auto plain = nlohmann::json::parse(text, nullptr, false);
    if (!fast) {
        if (fast.error() == JsonFailure::too_deep) {
            FUZZ_EXPECT(!within);
        } else {
            FUZZ_EXPECT(plain.is_discarded());
        }
        return 0;
    }
    FUZZ_EXPECT(within);
    FUZZ_EXPECT(!plain.is_discarded());
    FUZZ_EXPECT(same(*fast, plain));
    return 0;
}

// The strict JSON reader of commands and files: a member twice is refused, what is read writes
// back to text that reads as the same value, and the nesting scan agrees with the reader on
// every text the reader accepts.
#include "check.hpp"
#include "runtime/json.hpp"

namespace json = korimel::json;

namespace {

std::size_t depth_of(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& item : value) deepest = std::max(deepest, depth_of(item));
    return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kDepth = 64;
    auto text = korimel::fuzz::text_of(data, size);
    bool within = json::json_nesting_within(text, kDepth);
    auto sorted = json::parse_strict(text);
    auto ordered = json::parse_strict_ordered(text);
    FUZZ_EXPECT(sorted.has_value() == ordered.has_value());
    if (!sorted) return 0;
    FUZZ_EXPECT(within == (depth_of(*sorted) <= kDepth));
    if (!within) return 0;  // every caller refuses such a text before it walks the value

    auto compact = json::compact(*sorted);
    auto again = json::parse_strict(compact);
    FUZZ_EXPECT(again.has_value());
    FUZZ_EXPECT(*again == *sorted);
    auto pretty = json::pretty(*ordered);
    auto ordered_again = json::parse_strict_ordered(pretty);
    FUZZ_EXPECT(ordered_again.has_value());
    FUZZ_EXPECT(*ordered_again == *ordered);
    return 0;
}

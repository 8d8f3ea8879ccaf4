#include <gtest/gtest.h>

#include "korimel/stream/run_id.hpp"

using namespace korimel::stream;

TEST(RunId, UuidForms) {
    // Accepted are the hyphenated form in either case, 32 bare hex digits, and braces or a
    // lowercase urn prefix around the hyphenated form only.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"0f8fad5bd9cb469fa16570867728950e", true},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
        {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0f8fad5bd9cb469fa16570867728950", false},
        {"{0f8fad5bd9cb469fa16570867728950e}", false},
        {"urn:uuid:0f8fad5bd9cb469fa16570867728950e", false},
        {"URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
        {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e", false},
        {"../0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(is_run_id(text), ok) << text;
}

TEST(RunId, LastEventIdKeptOnlyAsDigits) {
    EXPECT_EQ(kept_last_event_id("42"), "42");
    EXPECT_EQ(kept_last_event_id(std::string(32, '9')), std::string(32, '9'));
    // Absent, empty, 33 digits (one past the 32 kept above), and any space, sign or letter all
    // give nullopt.
    for (std::optional<std::string> dropped :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{std::string(33, '1')}, std::optional<std::string>{" 1"},
          std::optional<std::string>{"+1"}, std::optional<std::string>{"1a"}, std::optional<std::string>{"-1"}})
        EXPECT_EQ(kept_last_event_id(dropped), std::nullopt) << dropped.value_or("<none>");
}

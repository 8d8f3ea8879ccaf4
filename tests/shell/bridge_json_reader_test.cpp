/*
 * Runs read_json and nlohmann's parser on the same texts and requires both to agree on validity.
 * Where both accept, the values must be equal and the dumps identical. A second test pins the
 * nesting limit: depth up to the limit is accepted, and deeper input fails as too_deep even when
 * it is also malformed.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/bridge/json_reader.hpp"

using namespace korimel::shell::bridge;

// Every text reads as nlohmann reads it, type of number included, or is refused as nlohmann
// refuses it.
TEST(JsonReader, AgreesWithNlohmann) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {R"({"t":"abc","p":"0f","cmd":"greet","args":{"name":"Ada"}})", true},
        {R"( { "a" : [ 1 , -2 , 0 , -0 , 18446744073709551615 , -9223372036854775808 ] } )", true},
        {R"([1.5, -0.25, 1e3, 2E-2, 6.02e+23, 0.1])", true},
        {R"(["q\"b\\s\/\b\f\n\r\t", "\u0041\u00e9\u20ac\u0000"])", true},
        {R"({"dup":1,"dup":2})", true},
        {R"([true,false,null,{},[],""])", true},
        {"\"tab\tinside\"", false},
        {"\"caf\xC3\xA9\"", true},
        {"\"broken \xC3\"", false},
        // long runs: a byte that needs a look at every offset of a word
        {"\"" + std::string(37, 'x') + "\\n" + std::string(21, 'y') + "\\\"z\"", true},
        {"\"" + std::string(17, 'x') + "\x7f" + std::string(9, 'y') + "\"", true},
        {"\"" + std::string(19, 'x') + "\x1f" + std::string(9, 'y') + "\"", false},
        {"\"" + std::string(21, 'x') + "\xC3\xA9" + "\"", true},
        {R"("\ud83d\ude00")", true},
        {R"("\ud83d")", false},
        {"18446744073709551616", true},
        {"-9223372036854775809", true},
        {"1e400", false},
        {"01", false},
        {"-", false},
        {"1.", false},
        {".5", false},
        {"1e", false},
        {"+1", false},
        {R"({"a":1,})", false},
        {R"([1,])", false},
        {R"({"a" 1})", false},
        {R"({a:1})", false},
        {R"("open)", false},
        {R"("bad \x escape")", false},
        {R"("\u12G4")", false},
        {"tru", false},
        {"nul", false},
        {"[1] 2", false},
        {"", false},
        {"   ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A depth limit of 512 is far above any row here, so every failure must be reported as
        // invalid.
        auto read = read_json(c.text, 512);
        // Parsing without exceptions gives a discarded value on error.
        auto reference = nlohmann::json::parse(c.text, nullptr, false);
        ASSERT_EQ(read.has_value(), c.valid);
        ASSERT_EQ(reference.is_discarded(), !c.valid);
        if (!read) {
            EXPECT_EQ(read.error(), JsonFailure::invalid);
            continue;
        }
        EXPECT_EQ(*read, reference);
        // operator== can treat numbers of different types as equal, so the dump is compared too to
        // catch an unsigned read as signed, or an integer read as a float.
        EXPECT_EQ(read->dump(), reference.dump());  // same number types, same members
    }
}

TEST(JsonReader, BoundsNesting) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(read_json(nested(512), 512));
    // 512 levels are accepted; one more gives too_deep.
    EXPECT_EQ(read_json(nested(513), 512).error(), JsonFailure::too_deep);
    // Unclosed braces report too_deep, not invalid, because the limit is passed before the missing
    // end is found.
    EXPECT_EQ(read_json(std::string(100'000, '{'), 512).error(), JsonFailure::too_deep);
    EXPECT_EQ(read_json(R"({"a":)" + nested(100'000) + "}", 512).error(), JsonFailure::too_deep);
    // Past the limit also where simdjson declines the text for another reason first.
    EXPECT_EQ(read_json(nested(600) + "x", 512).error(), JsonFailure::too_deep);
    // Brackets inside a string do not count toward depth, so a limit of 1 is enough for the single
    // outer array.
    EXPECT_TRUE(read_json(R"(["[[[[[[[[\"[[["])", 1));
}

/*
 * Holds read_plain_json, a fast reader taking a nesting bound, to nlohmann::json. Any text it
 * accepts must equal nlohmann's parse and dump the same, so number types must match too. Any text
 * it declines must report not_plain, or too_deep when nesting passes the bound. The cases cover
 * spacing, escapes, duplicate keys, numbers at the 64-bit limits, and valid or invalid texts the
 * reader declines.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/bridge/plain_json.hpp"

using namespace korimel::shell::bridge;

// Whatever the fast reader accepts must read as nlohmann reads it, type of number included;
// what it declines, nlohmann decides.
TEST(PlainJson, AgreesWithNlohmannOrDeclines) {
    // plain says whether the fast reader must accept the text; a false case may still be valid
    // JSON that nlohmann reads.
    struct Case {
        // 18446744073709551615 and -9223372036854775808 are the ends of the unsigned and signed
        // 64-bit ranges. One past either, or a double that overflows like 1e400, must be declined.
        std::string text;
        bool plain;
    } cases[] = {
        {R"({"t":"abc","p":"0f","cmd":"greet","args":{"name":"Ada"}})", true},
        {R"( { "a" : [ 1 , -2 , 0 , -0 , 18446744073709551615 , -9223372036854775808 ] } )", true},
        {R"([1.5, -0.25, 1e3, 2E-2, 6.02e+23, 0.1])", true},
        {R"(["q\"b\\s\/\b\f\n\r\t", "\u0041\u00e9\u20ac\u0000"])", true},
        {R"({"dup":1,"dup":2})", true},
        {R"([true,false,null,{},[],""])", true},
        {"\"tab\tinside\"", false},
        // long runs: a byte that needs a look at every offset of a word
        {"\"" + std::string(37, 'x') + "\\n" + std::string(21, 'y') + "\\\"z\"", true},
        {"\"" + std::string(17, 'x') + "\x7f" + std::string(9, 'y') + "\"", true},
        {"\"" + std::string(19, 'x') + "\x1f" + std::string(9, 'y') + "\"", false},
        {"\"" + std::string(21, 'x') + "\xC3\xA9" + "\"", false},
        {"\"caf\xC3\xA9\"", false},
        {R"("\ud83d\ude00")", false},
        {R"("\ud83d")", false},
        {"18446744073709551616", false},
        {"-9223372036854775809", false},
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
        auto plain = read_plain_json(c.text, 512);
        // ASSERT_EQ ends the test at the first text whose acceptance differs from the table.
        ASSERT_EQ(plain.has_value(), c.plain);
        if (!plain) {
            // No case here nests near 512, so a declined text must say not_plain and never
            // too_deep.
            EXPECT_EQ(plain.error(), PlainJsonFailure::not_plain);
            continue;
        }
        // Only accepted texts reach here, and all of them are valid JSON, so this parse does not
        // throw.
        auto reference = nlohmann::json::parse(c.text);
        // nlohmann's == compares numbers across types by value, so the dump comparison that
        // follows is what tells an integer read as a double.
        EXPECT_EQ(*plain, reference);
        EXPECT_EQ(plain->dump(), reference.dump());  // same number types, same members
    }
}

// The bound is inclusive: 512 levels pass and 513 give too_deep, also when the deep value sits
// inside an object member.
TEST(PlainJson, BoundsNesting) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(read_plain_json(nested(512), 512));
    EXPECT_EQ(read_plain_json(nested(513), 512).error(), PlainJsonFailure::too_deep);
    // An object must open with a key, so the second '{' already makes this not_plain at depth 1,
    // before the bound is reached.
    EXPECT_EQ(read_plain_json(std::string(100'000, '{'), 512).error(), PlainJsonFailure::not_plain);
    EXPECT_EQ(read_plain_json(R"({"a":)" + nested(100'000) + "}", 512).error(), PlainJsonFailure::too_deep);
}

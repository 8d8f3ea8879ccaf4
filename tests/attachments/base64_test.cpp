// The strict Base64 decoding of pasted bytes: the standard alphabet and its padding, nothing else.
#include <gtest/gtest.h>

#include "korimel/base64.hpp"

using namespace korimel;

TEST(StrictBase64, Table) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;  // nothing: refused
    } cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"+/+/", "\xfb\xff\xbf"},
        {"QR==", std::nullopt},  // trailing bits that are not zero
        {"QQ=", std::nullopt},
        {"QQ", std::nullopt},
        {"Q===", std::nullopt},
        {"QQ==QUJD", std::nullopt},
        {"QU=D", std::nullopt},
        {"QU J", std::nullopt},
        {"QUJ\n", std::nullopt},
        {"-_-_", std::nullopt},  // the URL alphabet
        {"\xc3\xa9QQ", std::nullopt},
        {std::string("QU\0D", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(base64::decode_strict(c.text), c.bytes);
    }
    // Every byte from 0x80 up, where an alphabet character would stand.
    for (int byte = 0x80; byte <= 0xff; ++byte)
        EXPECT_EQ(base64::decode_strict(std::string("QUJ") + static_cast<char>(byte)), std::nullopt) << byte;
}

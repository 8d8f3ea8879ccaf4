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

// In place, whatever room stands before the bytes: none (they are moved up), exactly a third of
// them, the room of a buffer read to its end, and bytes followed by others that are not theirs.
TEST(Base64InPlace, MatchesTheCopyingEncoder) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37 + 11);
    for (std::size_t count : {0u, 1u, 2u, 3u, 4u, 5u, 299u, 300u}) {
        const std::string part = bytes.substr(0, count);
        for (std::size_t offset :
             {std::size_t{0}, (count + 2) / 3, base64::encoded_size(count) - count, base64::encoded_size(count) + 7}) {
            SCOPED_TRACE(testing::Message() << count << " bytes from " << offset);
            std::string buffer(offset, '#');
            buffer += part;
            buffer += "tail";
            base64::encode_in_place(buffer, offset, count);
            EXPECT_EQ(buffer, base64::encode(part));
        }
    }
}

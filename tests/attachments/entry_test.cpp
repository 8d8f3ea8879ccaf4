// The entry file form, byte for byte, and the reader's rules; the name and id rules as tables.
#include <gtest/gtest.h>

#include "korimel/attachments/entry.hpp"
#include "korimel/attachments/kinds.hpp"
#include "korimel/attachments/names.hpp"
#include "korimel/attachments/session_id.hpp"

using namespace korimel::attachments;

namespace {

Entry copy_entry() {
    Entry e;
    e.id = "0b7c6f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e";
    e.name = "Hero shot.png";
    e.extension = "png";
    e.kind = "image";
    e.bytes = 12;
    e.sha256 = std::string(64, 'a');
    e.mode = "copy";
    e.session_id = "S-1";
    e.created_ms = 1700000000000.0;
    return e;
}

}  // namespace

// The whole encoded text must match exactly: two-space indent, a space after each colon, no
// newline after the closing brace, and no source_path or modified key for this copy entry;
// created_ms keeps a trailing ".0" although its value is whole.
TEST(AttachmentEntry, FileFormByteForByte) {
    EXPECT_EQ(encode_entry(copy_entry()),
              "{\n"
              "  \"id\": \"0b7c6f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e\",\n"
              "  \"name\": \"Hero shot.png\",\n"
              "  \"extension\": \"png\",\n"
              "  \"kind\": \"image\",\n"
              "  \"bytes\": 12,\n"
              "  \"sha256\": \"" +
                  std::string(64, 'a') +
                  "\",\n"
                  "  \"mode\": \"copy\",\n"
                  "  \"session_id\": \"S-1\",\n"
                  "  \"created_ms\": 1700000000000.0\n"
                  "}");
    // A reference entry adds source_path and modified between session_id and created_ms; only that
    // slice is searched for, so the rest of the text is not rechecked here.
    Entry ref = copy_entry();
    ref.mode = "reference";
    ref.source_path = "/shows/big.mov";
    ref.modified = 12.0;
    const std::string text = encode_entry(ref);
    EXPECT_NE(text.find("  \"session_id\": \"S-1\",\n  \"source_path\": \"/shows/big.mov\",\n  \"modified\": 12.0,\n"
                        "  \"created_ms\": 1700000000000.0\n}"),
              std::string::npos)
        << text;
    // A NaN timestamp is written as JSON null, while ReaderRules shows decode_entry refusing a
    // null created_ms.
    ref.created_ms = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(encode_entry(ref).find("\"created_ms\": null"), std::string::npos);
    // Round trip: decoding the encoded fixture must give back an Entry equal to the original under
    // Entry's operator==.
    auto back = decode_entry(encode_entry(copy_entry()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, copy_entry());
}

TEST(AttachmentEntry, ReaderRules) {
    // base carries every required string key except bytes, so each case only adds bytes and
    // optional or extra keys.
    const std::string base =
        R"("id":"x","name":"n","extension":"png","kind":"image","sha256":"s","mode":"copy","session_id":"s")";
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {"{" + base + R"(,"bytes":3,"created_ms":5})", true},
        {"{" + base + R"(,"bytes":3})", true},  // created_ms missing: 0
        {"{" + base + R"(,"bytes":3,"extra":[1],"source_path":null,"modified":null})", true},
        {"{" + base + R"(,"bytes":3}   )", true},
        {"{" + base + R"(,"bytes":3} x)", false},  // trailing text
        {"{" + base + R"(,"bytes":-3})", false},
        {"{" + base + R"(,"bytes":3.5})", false},
        {"{" + base + R"(,"bytes":3.0})", false},
        {"{" + base + R"(,"bytes":3,"created_ms":null})", false},
        {"{" + base + R"(,"bytes":3,"id":"y"})", false},  // a key twice
        {R"({"id":"x","bytes":3})", false},               // required keys missing
        {"{" + base + R"(,"bytes":"3"})", false},
        {"[1]", false},
    };
    // Accepted: whitespace after the object, unknown keys of any type, and null source_path or
    // modified. Rejected: trailing text; bytes that are negative, fractional, 3.0 or a string; a
    // null created_ms; a repeated key; missing required keys; and a top level that is not an
    // object.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_entry(c.text).has_value(), c.accepted);
    }
    // A missing created_ms decodes to 0.0 rather than failing.
    auto zero = decode_entry("{" + base + R"(,"bytes":3})");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->created_ms, 0.0);
}

// is_canonical_uuid accepts only the lowercase hyphenated 36-character form, while
// validate_session_id also takes uppercase, braces, no hyphens and a urn:uuid: prefix in either
// case, but not look-alike prefix bytes.
TEST(AttachmentEntry, CanonicalIdsAndSessionIds) {
    struct Case {
        std::string text;
        bool attachment_id, session_id;
    } cases[] = {
        {"0b7c6f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e", true, true},
        {"0B7C6F2E-3D4A-4B5C-8D9E-0F1A2B3C4D5E", false, true},
        {"{0B7C6F2E-3D4A-4B5C-8D9E-0F1A2B3C4D5E}", false, true},
        {"0b7c6f2e3d4a4b5c8d9e0f1a2b3c4d5e", false, true},
        {"urn:uuid:0b7c6f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e", false, true},
        {"URN:UUID:0b7c6f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e", false, true},
        // Bytes that only look like the prefix's letters once bit 0x20 is set (0x1a reads as ":").
        {"urn\x1a"
         "uuid\x1a"
         "0b7c6f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e",
         false, false},
        {"urn:uuid\x1a"
         "0b7c6f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5e",
         false, false},
        {"0b7c6f2e", false, false},
        {"0b7c6f2e-3d4a-4b5c-8d9e-0f1a2b3c4d5g", false, false},
        {"../../../etc/passwd", false, false},
        {"", false, false},
    };
    // SCOPED_TRACE tags any failure with the input so the failing row can be found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_canonical_uuid(c.text), c.attachment_id);
        EXPECT_EQ(validate_session_id(c.text).has_value(), c.session_id);
    }
}

// Names are cut to at most 200 bytes, keeping a short extension and shortening the stem: 250 a's
// plus ".png" (254 bytes) becomes 196 a's plus ".png", exactly 200; 240 a's plus ".uproject" keeps
// 191 a's.
TEST(AttachmentNames, LongNamesKeepTheirExtension) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string(250, 'a') + ".png", std::string(196, 'a') + ".png"},
        {std::string(196, 'a') + ".png", std::string(196, 'a') + ".png"},
        {std::string(197, 'a') + ".png", std::string(196, 'a') + ".png"},
        {std::string(240, 'a') + ".uproject", std::string(191, 'a') + ".uproject"},
        {"x." + std::string(240, 'b'), "x." + std::string(198, 'b')},  // a tail that long is no extension
        {std::string(250, 'a'), std::string(200, 'a')},
        {std::string(199, 'a') + "\u200D\u00E9", std::string(199, 'a')},  // no joiner left where the cut fell
        {std::string(195, 'a') + "\u200D\u00E9.png", std::string(195, 'a') + ".png"},
    };
    // The joiner rows show a cut never splits a character or leaves a dangling joiner: 199 a's
    // plus a 3-byte joiner would reach 202 bytes, so both joiner and the accented letter go; with
    // ".png", 195 a's plus the joiner passes the 196-byte stem budget.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.size());
        auto cleaned = sanitize_attachment_name(c.in);
        EXPECT_EQ(cleaned, c.out);
        // The limit is counted in bytes by size(), not in characters.
        EXPECT_LE(cleaned.size(), 200u);
    }
}

TEST(AttachmentNames, Extensions) {
    struct Case {
        std::string name, ext;
        std::optional<std::string_view> kind;
    } cases[] = {
        {"Photo.PNG", "png", "image"},  {"archive.tar.gz", "gz", std::nullopt},
        {"README", "", std::nullopt},   {".png", "", std::nullopt},
        {"a.USDZ", "usdz", "model"},    {"shot.hipnc", "hipnc", "native"},
        {"clip.mkv", "mkv", "video"},   {"notes.yml", "yml", "document"},
        {"take.flac", "flac", "audio"},
    };
    // extension_of lowercases the text after the last dot, and a name that is only a leading dot
    // has none; attachment_kind gives nullopt for extensions outside its table, such as gz or an
    // empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extension_of(c.name), c.ext);
        EXPECT_EQ(attachment_kind(c.ext), c.kind);
    }
    // attachment_media_type maps usdc to model/vnd.usd, fbx to the generic
    // application/octet-stream and m4a to audio/aac.
    EXPECT_EQ(attachment_media_type("usdc"), "model/vnd.usd");
    EXPECT_EQ(attachment_media_type("fbx"), "application/octet-stream");
    EXPECT_EQ(attachment_media_type("m4a"), "audio/aac");
}

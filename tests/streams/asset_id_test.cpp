/*
 * Tests three things: which asset ids count as library assets, how such an id becomes a preview
 * request path and is recognised again, and which image media types are identified from leading
 * bytes. The id and path tests go through asset_preview_path and is_asset_preview_path, so
 * building a path and recognising it must agree. Sniffing is checked at the exact lengths where a
 * signature becomes complete.
 */
#include <gtest/gtest.h>

#include "korimel/assets/asset_id.hpp"
#include "korimel/assets/sniff.hpp"

using namespace korimel::assets;
using namespace std::string_literals;

namespace {
// Builds n copies of c followed by tail. For example, repeat(32, 'l', ":p") has a library part of
// exactly 32 characters.
std::string repeat(std::size_t n, char c, std::string_view tail) {
    std::string out(n, c);
    out.append(tail);
    return out;
}
}  // namespace

TEST(AssetId, Rules) {
    struct Case {
        std::string id;
        bool ok;
    };
    // The pairs pin each limit on both sides: a library part of 32 characters passes and 33 fails,
    // and a path of 160 characters passes and 161 fails.
    const std::vector<Case> cases = {
        {"polyhaven:wooden_barrels_01", true},
        {"poly-haven_2:Barrel.Tex-01_a.png", true},
        {repeat(32, 'l', ":p"), true},
        {repeat(33, 'l', ":p"), false},
        {":p", false},
        {"Polyhaven:p", false},
        {"poly haven:p", false},
        {"lib:" + std::string(160, 'p'), true},
        {"lib:" + std::string(161, 'p'), false},
        {"lib:", false},
        {"lib:.hidden", false},
        {"lib:a..b", false},
        {"lib:a/b", false},
        {"lib:a:b", false},
        {"lib:a%3Ab", false},
        {"lib:caf\xc3\xa9", false},
        {"nolibrary", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto path = asset_preview_path(c.id);
        EXPECT_EQ(path.has_value(), c.ok);
        // Every refused id, whatever rule it breaks, reports the same error value.
        if (!path) {
            EXPECT_EQ(path.error(), kNotALibraryAsset);
        }
    }
    // Only the colon is percent-encoded; dots and the rest of the id are kept as they are.
    EXPECT_EQ(*asset_preview_path("polyhaven:barrel.png"), "/v1/assets/polyhaven%3Abarrel.png/preview");
}

TEST(AssetId, PreviewPathRecognition) {
    const auto path = *asset_preview_path("lib:a.png");
    // find and rfind give the same position only when the path holds a single encoded colon.
    EXPECT_EQ(path.find("%3A"), path.rfind("%3A"));
    EXPECT_TRUE(is_asset_preview_path(path));
    // Recognition needs the exact uppercase encoding that the builder emits.
    EXPECT_FALSE(is_asset_preview_path("/v1/assets/lib%3aa.png/preview"));
    EXPECT_FALSE(is_asset_preview_path(path + "/"));
    EXPECT_FALSE(is_asset_preview_path(path + "?x=1"));
    EXPECT_FALSE(is_asset_preview_path("/v1/assets/lib%3A..png/preview"));
    EXPECT_FALSE(is_asset_preview_path("/v1/assets/Lib%3Aa/preview"));
    // 18 bytes and shorter can hold no id at all; the prefix and suffix must not overlap.
    EXPECT_FALSE(is_asset_preview_path("/v1/assets/preview"));
    EXPECT_FALSE(is_asset_preview_path("/v1/assets//preview"));
    EXPECT_TRUE(is_asset_preview_path("/v1/assets/l%3Ap/preview"));
    // A second separator belongs to the path, which may not hold "%".
    EXPECT_FALSE(is_asset_preview_path("/v1/assets/l%3Ap%3Aq/preview"));
}

TEST(AssetSniff, Boundaries) {
    struct Case {
        std::string bytes;
        std::optional<std::string_view> type;
    };
    const std::string png = "\x89PNG\r\n\x1a\n"s;
    // Each type needs its whole signature: the PNG bytes cut to 7 fail, and WEBP needs one byte
    // after its tag.
    const std::vector<Case> cases = {
        {png, "image/png"},
        {png.substr(0, 7), std::nullopt},
        {png + "rest", "image/png"},
        {"\xff\xd8"s, std::nullopt},
        {"\xff\xd8\xff"s, "image/jpeg"},
        {"RIFF\x01\x02\x03\x04WEBP"s, std::nullopt},
        {"RIFF\x01\x02\x03\x04WEBPV"s, "image/webp"},
        {"RIFF\x01\x02\x03\x04WAVEV"s, std::nullopt},
        {"GIF89a-------"s, std::nullopt},
        {""s, std::nullopt},
    };
    // The size is streamed so that a failing binary case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(sniff_image_media_type(c.bytes), c.type) << c.bytes.size();
}

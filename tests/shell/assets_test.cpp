#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "shell/assets.hpp"
#include "shell/config.hpp"

using namespace korimel::shell;

namespace {

std::vector<unsigned char> pack(std::string_view text) {
    // The buffer is sized from Brotli's worst-case bound plus a margin. size goes in as the
    // capacity and comes back as the compressed length, which the resize then keeps.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

// A small table shaped like the web build's.
struct Fixture {
    // Keys carry their leading slash, and text is the uncompressed content. The two binary entries
    // are built with an explicit length of 12 so that embedded zero bytes are kept.
    std::vector<std::pair<std::string, std::string>> files = {
        {"/index.html", "<!doctype html><title>Korimel</title>"},
        {"/quick-pane.html", "<!doctype html><title>Quick Pane</title>"},
        {"/docs/index.html", "<!doctype html><title>Docs</title>"},
        {"/assets/main.js", "console.log(1)"},
        {"/assets/font.woff2", std::string("wOF2\0\1\0\0rest", 12)},
        {"/assets/picture.bin", std::string("\x89PNG\r\n\x1a\n....", 12)},
        {"/korimel.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    };
    // entries point into these buffers, so packed must stay alive and unchanged as long as any
    // table built from entries is in use.
    std::vector<std::vector<unsigned char>> packed;
    std::vector<EmbeddedAsset> entries;
    std::vector<std::string_view> digests = {"'sha256-AAAA'", "'sha256-BBBB'"};

    Fixture() {
        for (const auto& [key, text] : files) packed.push_back(pack(text));
        for (std::size_t i = 0; i < files.size(); ++i)
            entries.push_back({files[i].first, {packed[i].data(), packed[i].size()}, files[i].second.size()});
    }
    // Each call builds a fresh AssetTable over the same entries and digests.
    AssetTable table() const { return AssetTable(entries, digests); }
};

}  // namespace

TEST(AssetServing, FallbackChainAndContentTypes) {
    Fixture f;
    AssetTable table = f.table();
    struct Case {
        const char* uri;
        const char* key;
        const char* type;
        // Only the HTML rows expect a page policy.
        bool policy;
    } cases[] = {
        {"app://localhost", "/index.html", "text/html", true},
        {"app://localhost/", "/index.html", "text/html", true},
        {"app://localhost/index.html", "/index.html", "text/html", true},
        {"app://localhost/quick-pane", "/quick-pane.html", "text/html", true},
        // A missing file gets the main page, typed as what is served.
        {"app://localhost/favicon.ico", "/index.html", "text/html", true},
        {"app://localhost/docs/", "/docs/index.html", "text/html", true},
        {"app://localhost/assets/main.js?v=2#top", "/assets/main.js", "text/javascript", false},
        {"app://localhost/assets/main%2Ejs", "/assets/main.js", "text/javascript", false},
        {"app://localhost/assets/font.woff2", "/assets/font.woff2", "application/font-woff", false},
        {"app://localhost/assets/picture.bin", "/assets/picture.bin", "image/png", false},
        {"app://localhost/korimel.svg", "/korimel.svg", "image/svg+xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        ServedAsset served = serve_asset(table, c.uri, "default-src 'self'; script-src 'self'");
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.key, c.key);
        EXPECT_EQ(served.content_type, c.type);
        EXPECT_EQ(served.policy.has_value(), c.policy);
        auto expected = std::find_if(f.files.begin(), f.files.end(), [&](auto& file) { return file.first == c.key; });
        // The body is compared with the uncompressed text, so serve_asset hands back decompressed
        // bytes.
        EXPECT_EQ(served.body, expected->second);
    }
}

TEST(AssetServing, EmptyTableAnswers500) {
    AssetTable table({}, {});
    // With no /index.html to fall back on, the result is status 500, not 404.
    EXPECT_EQ(serve_asset(table, "app://localhost/", "").status, 500);
}

TEST(AssetServing, RequestPath) {
    // request_path drops the scheme, host, query, fragment and outer slashes, and decodes valid
    // percent escapes. A broken escape such as %zz is left exactly as written.
    EXPECT_EQ(request_path("app://localhost"), "");
    EXPECT_EQ(request_path("app://localhost/"), "");
    EXPECT_EQ(request_path("app://localhost/a/b/?x=1"), "a/b");
    EXPECT_EQ(request_path("app://localhost/a%20b#frag"), "a b");
    EXPECT_EQ(request_path("app://localhost/bad%zz"), "bad%zz");
}

TEST(PagePolicy, DigestsJoinScriptSrcOnly) {
    std::string base = content_security_policy();
    // The exact length is pinned, so any edit to the base policy must also update this test.
    EXPECT_EQ(base.size(), 254u);
    std::vector<std::string> digests = {"'sha256-one='", "'sha256-two='"};
    std::string policy = page_policy(base, digests);
    // Digests are appended after 'self' in script-src, in the order given, separated by spaces.
    EXPECT_NE(policy.find("script-src 'self' 'sha256-one=' 'sha256-two='; style-src"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self' ipc: http://ipc.localhost blob:"), std::string::npos);
    EXPECT_NE(policy.find("frame-ancestors 'none'; form-action 'none'"), std::string::npos);
    // The search starts at style-src, so any digest placed there or in a later directive fails the
    // test.
    EXPECT_EQ(policy.find("sha256", policy.find("style-src")), std::string::npos);
}

// The table the build embedded: its digests are those of its scripts.
TEST(EmbeddedPages, DigestsMatchTheEmbeddedScripts) {
    AssetTable table(embedded_assets(), embedded_script_digests());
    // The skip comes after building the table, so a build with no embedded web output still builds
    // an empty table.
    if (embedded_assets().empty()) GTEST_SKIP() << "web/dist was not built";
    // sodium_init returns -1 on failure; 0 and 1 both mean it is ready.
    ASSERT_GE(sodium_init(), 0);
    std::vector<std::string> expected;
    for (const auto& entry : embedded_assets()) {
        if (!entry.key.ends_with(".js")) continue;
        // The digest is taken over the bytes lookup returns, in embedded_assets order of .js keys;
        // script_digests must match that order.
        auto bytes = table.lookup(entry.key);
        ASSERT_TRUE(bytes);
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
        // A 32-byte digest takes 44 base64 characters plus the terminator, so 64 is enough.
        char b64[64];
        sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        expected.push_back(std::string("'sha256-") + b64 + "'");
    }
    EXPECT_EQ(table.script_digests(), expected);
    EXPECT_TRUE(table.lookup("/index.html"));
    EXPECT_TRUE(table.lookup("/quick-pane.html"));
}

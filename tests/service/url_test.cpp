/*
 * Checks validate_base_url against a table of raw inputs, each expected to give either a
 * normalised text or one exact error message. It then checks how a validated base joins with API
 * paths, the origin used for stored credentials, and trailing-slash trimming.
 */
#include <gtest/gtest.h>

#include "korimel/api/url.hpp"

using namespace korimel;

namespace {
// When ok is true, text_or_error holds the normalised URL; otherwise it holds the error message.
struct UrlCase {
    const char* raw;
    const char* text_or_error;
    bool ok;
};
}  // namespace

TEST(BaseUrl, ValidationTable) {
    const UrlCase cases[] = {
        {"https://api.example.com/api/", "https://api.example.com/api", true},
        {"https://api.example.com", "https://api.example.com/", true},
        {"  https://api.example.com/v  ", "https://api.example.com/v", true},
        {"HTTPS://API.Example.COM", "https://api.example.com/", true},
        {"https://api.example.com/api///", "https://api.example.com/api", true},
        {"http://localhost:8080", "http://localhost:8080/", true},
        {"http://[::1]:9000/", "http://[::1]:9000/", true},
        {"http://127.0.0.1:1234/base/", "http://127.0.0.1:1234/base", true},
        {"https://user@api.example.com", "KORIMEL_API_URL must not contain credentials", false},
        {"https://user:pw@api.example.com", "KORIMEL_API_URL must not contain credentials", false},
        {"https://api.example.com/?", "KORIMEL_API_URL must not contain a query or fragment", false},
        {"https://api.example.com/#", "KORIMEL_API_URL must not contain a query or fragment", false},
        {"https://api.example.com/?a=1", "KORIMEL_API_URL must not contain a query or fragment", false},
        {"https://api.example.com/#top", "KORIMEL_API_URL must not contain a query or fragment", false},
        {"ftp://api.example.com", "KORIMEL_API_URL must be http(s)", false},
        {"http://api.example.com", "A Korimel API must use HTTPS when it is remote", false},
        {"http://127.0.0.2", "A Korimel API must use HTTPS when it is remote", false},
        {"http://localhost.", "A Korimel API must use HTTPS when it is remote", false},
        {"", "KORIMEL_API_URL is not a valid URL", false},
        {"   ", "KORIMEL_API_URL is not a valid URL", false},
        {"api.example.com", "KORIMEL_API_URL is not a valid URL", false},
    };
    for (const auto& c : cases) {
        auto url = validate_base_url(c.raw, kApiUrlVariable, kApiLabel);
        if (c.ok) {
            ASSERT_TRUE(url) << c.raw << ": " << url.error();
            EXPECT_EQ(url->text, c.text_or_error) << c.raw;
        } else {
            // This row expects a failure; the streamed text is only shown if the assertion fails.
            ASSERT_FALSE(url) << c.raw << " gave " << url->text;
            EXPECT_EQ(url.error(), c.text_or_error) << c.raw;
        }
    }
    // The same host rule checked with the portal variable and label yields a message naming the
    // portal, so the label passed in shapes the error.
    auto portal = validate_base_url("http://example.org", kPortalUrlVariable, kPortalLabel);
    ASSERT_FALSE(portal);
    EXPECT_EQ(portal.error(), "The Korimel portal must use HTTPS when it is remote");
}

TEST(BaseUrl, JoinAndCredentialOrigin) {
    auto with_path = validate_base_url("https://h.example/api/", kApiUrlVariable, kApiLabel);
    ASSERT_TRUE(with_path);
    EXPECT_EQ(join_api_url(*with_path, "/auth/login"), "https://h.example/api/auth/login");
    // The default port is written out, e.g. 443 for https, and the path is kept without its
    // trailing slash.
    EXPECT_EQ(credential_origin(*with_path), "https://h.example:443/api");
    auto bare = validate_base_url("https://h.example", kApiUrlVariable, kApiLabel);
    EXPECT_EQ(join_api_url(*bare, "/auth/login"), "https://h.example/auth/login");
    // A bare host yields no path at all, not a trailing "/".
    EXPECT_EQ(credential_origin(*bare), "https://h.example:443");
    auto port = validate_base_url("https://h.example:8443", kApiUrlVariable, kApiLabel);
    EXPECT_EQ(credential_origin(*port), "https://h.example:8443");
    auto local = validate_base_url("http://localhost", kApiUrlVariable, kApiLabel);
    // Plain http gets port 80 written out in the same way.
    EXPECT_EQ(credential_origin(*local), "http://localhost:80");
    EXPECT_EQ(trim_trailing_slash("a///"), "a");
    EXPECT_EQ(trim_trailing_slash("a"), "a");
}

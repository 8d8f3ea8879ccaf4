/*
 * Checks the pure steps of an update check: filling the endpoint template, reading the server's
 * answer into no release, a release or an unavailable failure, mapping failure groups to the
 * reasons shown, and cutting queries out of logged URLs. Every manifest here is read against
 * current version 0.3.0 on linux x86_64, so only a strictly newer version counts as a release.
 */
#include <gtest/gtest.h>

#include "korimel/updates/failure.hpp"
#include "korimel/updates/manifest.hpp"

using namespace korimel::updates;

namespace {
// The platform key joins target and arch with a hyphen, and a per-platform manifest entry must
// carry exactly that key for this computer to find it.
const Platform kLinux{"linux", "x86_64"};
}

TEST(UpdateEndpoint, PlaceholdersPlainAndPercentEncoded) {
    EXPECT_EQ(fill_endpoint("https://api.test/v1/app/update/{{target}}/{{arch}}/{{current_version}}", kLinux, "0.3.0"),
              "https://api.test/v1/app/update/linux/x86_64/0.3.0");
    // The braces may arrive percent-encoded, in upper or lower hex case alike, and are still
    // replaced.
    EXPECT_EQ(fill_endpoint("https://api.test/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D",
                            kLinux, "0.3.0"),
              "https://api.test/u/linux/x86_64/0.3.0");
    EXPECT_EQ(kLinux.key(), "linux-x86_64");
}

TEST(ReleaseManifest, Forms) {
    // A 204 with an empty body means no release, while a 200 whose body cannot be used, or a
    // failed status such as 503, is an unavailable failure rather than a silent none.
    const struct {
        const char* name;
        std::uint16_t status;
        const char* body;
        bool https_endpoint;
        // "none", "release", or the failure group expected
        const char* outcome;
    } cases[] = {
        {"no content", 204, "", true, "none"},
        {"per platform", 200,
         R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://dl.test/a.tar.gz","signature":"c2ln"},"darwin-aarch64":{"url":"https://x","signature":"y"}}})",
         true, "release"},
        {"top level", 200,
         R"({"version":"1.2.0","notes":"n","pub_date":"2026-12-01T00:00:00Z","url":"https://dl.test/a.tar.gz","signature":"c2ln"})",
         true, "release"},
        {"equal version", 200, R"({"version":"0.3.0","url":"https://dl.test/a.tar.gz","signature":"c2ln"})", true,
         "none"},
        {"older version", 200, R"({"version":"0.2.9","url":"https://dl.test/a.tar.gz","signature":"c2ln"})", true,
         "none"},
        {"newer pre-release", 200, R"({"version":"0.3.1-beta.1","url":"https://dl.test/a.tar.gz","signature":"c2ln"})",
         true, "release"},
        {"missing version", 200, R"({"url":"https://dl.test/a.tar.gz","signature":"c2ln"})", true, "unavailable"},
        {"version not semantic", 200, R"({"version":"latest","url":"https://dl.test/a.tar.gz","signature":"c2ln"})",
         true, "unavailable"},
        {"no entry for this platform", 200,
         R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"https://x","signature":"y"}}})", true,
         "unavailable"},
        {"no signature", 200, R"({"version":"1.2.0","url":"https://dl.test/a.tar.gz"})", true, "unavailable"},
        {"not an object", 200, R"(["1.2.0"])", true, "unavailable"},
        {"not JSON", 200, "<html>", true, "unavailable"},
        {"failed status", 503, R"({"message":"down"})", true, "unavailable"},
        {"plain http download from an https service", 200,
         R"({"version":"1.2.0","url":"http://dl.test/a.tar.gz","signature":"c2ln"})", true, "unavailable"},
        {"plain http download from a plain http service", 200,
         R"({"version":"1.2.0","url":"http://127.0.0.1/a.tar.gz","signature":"c2ln"})", false, "release"},
        {"another scheme", 200, R"({"version":"1.2.0","url":"file:///etc/passwd","signature":"c2ln"})", false,
         "unavailable"},
    };
    // An error maps to its group name, a success holding nothing to none, and one holding a
    // release to release; so 0.3.0 and 0.2.9 give none, while 0.3.1-beta.1 is newer than 0.3.0 and
    // gives release.
    for (const auto& c : cases) {
        // The last flag says whether the service itself was reached over https: a plain http
        // download URL is accepted only from a plain http service, and a file URL is refused even
        // then.
        auto read = read_manifest(c.status, c.body, kLinux, "0.3.0", c.https_endpoint);
        const std::string outcome = !read ? (read.error().group == FailureGroup::unavailable ? "unavailable" : "other")
                                          : (*read ? "release" : "none");
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
    // The per-platform row is read again to check that the linux-x86_64 entry's url and signature
    // are taken, not the darwin entry's.
    auto per_platform = read_manifest(200, cases[1].body, kLinux, "0.3.0", true);
    ASSERT_TRUE(per_platform && *per_platform);
    EXPECT_EQ((*per_platform)->version, "1.2.0");
    EXPECT_EQ((*per_platform)->url, "https://dl.test/a.tar.gz");
    EXPECT_EQ((*per_platform)->signature, "c2ln");
}

// Unavailable and signature keep their own reason, transport gives network, and other depends on
// the step: network while downloading, install while installing.
TEST(UpdaterFailure, ReasonsByGroupAndStep) {
    EXPECT_EQ(reason_for(FailureGroup::unavailable, UpdateStep::install), UpdateFailure::unavailable);
    EXPECT_EQ(reason_for(FailureGroup::signature, UpdateStep::download), UpdateFailure::signature);
    EXPECT_EQ(reason_for(FailureGroup::transport, UpdateStep::install), UpdateFailure::network);
    EXPECT_EQ(reason_for(FailureGroup::other, UpdateStep::download), UpdateFailure::network);
    EXPECT_EQ(reason_for(FailureGroup::other, UpdateStep::install), UpdateFailure::install);
}

// The query or fragment is cut up to the next space or quote, the rest of the text is kept, and a
// word like httpd with no URL is left alone.
TEST(UpdaterFailure, LoggedTextsLoseTheAddressQuery) {
    EXPECT_EQ(without_url_queries("GET https://dl.test/r.tar.gz?X-Amz-Signature=abc&X-Amz-Credential=k answered 403"),
              "GET https://dl.test/r.tar.gz answered 403");
    EXPECT_EQ(without_url_queries("\"http://h/a#frag\" and https://h/b?x=1"), "\"http://h/a\" and https://h/b");
    EXPECT_EQ(without_url_queries("httpd refused: no address"), "httpd refused: no address");
}

/*
 * Tests admit_api_request, which admits a method and path or returns a validation error carrying
 * the message of the rule that refused it, an earlier rule deciding over a later one. The case
 * table follows the rules in order: method spelling, PATCH and DELETE only on a single session,
 * query and path characters, asset previews, the assets-permission route, devices, streams,
 * billing and updates. Further tests pin the byte limits of path and query, paths with a trailing
 * slash, and is_assets_permission_path on its own.
 */
#include <gtest/gtest.h>

#include "korimel/api/admission.hpp"
#include "korimel/assets/asset_id.hpp"

using namespace korimel;
using namespace korimel::api;

namespace {

struct Case {
    std::string method;
    std::string path;
    // An empty refusal means the case expects admission; any other value is the exact message the
    // error must carry.
    std::string_view refusal;  // empty: admitted
};

// An n-byte run of one character, used for ids at and past the 64-character limit and for the
// byte-limit tests.
std::string id(std::size_t n, char c = 'a') { return std::string(n, c); }

// "/v1/" followed by path characters up to `total` bytes.
std::string v1_path_of(std::size_t total) { return "/v1/" + id(total - 4, 'x'); }

}  // namespace

TEST(ApiAdmission, RulesInTheirOrder) {
    // The preview path comes from asset_preview_path, so the case follows whatever it produces;
    // the replace assumes it contains "%3A", and the lower-case copy is refused as a path rather
    // than as a preview.
    const std::string preview = *assets::asset_preview_path("polyhaven:wooden_barrels_01.png");
    std::string lower_sep = preview;
    lower_sep.replace(lower_sep.find("%3A"), 3, "%3a");
    // Methods are compared byte for byte, so "get" and "Post" are refused before the path is
    // looked at; in queries, letters, digits and "-._%=&" pass while a space, "+", "/", "?" or a
    // non-ASCII byte refuses the path; streams are checked before billing, so /v1/billing/events
    // gets the streams message; /v1/releasesnotes is admitted, so the releases rule does not match
    // a bare prefix.
    const std::vector<Case> cases = {
        // Method, byte for byte.
        {"get", "/v1/sessions", kMethodNotAllowed},
        {"Post", "/v1/sessions", kMethodNotAllowed},
        {"PUT", "/v1/sessions", kMethodNotAllowed},
        {"HEAD", "/whatever", kMethodNotAllowed},
        {"", "", kMethodNotAllowed},
        // PATCH and DELETE: one session, nothing else.
        {"PATCH", "/v1/sessions/Ab-9_z", {}},
        {"DELETE", "/v1/sessions/" + id(64), {}},
        {"PATCH", "/v1/sessions/" + id(65), kPathNotAllowed},
        {"PATCH", "/v1/sessions/", kPathNotAllowed},
        {"PATCH", "/v1/sessions/abc/", kPathNotAllowed},
        {"PATCH", "/v1/sessions/abc?", kPathNotAllowed},
        {"DELETE", "/v1/sessions/abc?x=1", kPathNotAllowed},
        {"DELETE", "/v1/sessions/abc/messages", kPathNotAllowed},
        {"DELETE", "/v1/runs/abc", kPathNotAllowed},
        {"DELETE", "/v1/sessions/\xc3\xa9", kPathNotAllowed},
        // Queries.
        {"GET", "/v1/sessions?limit=10&cursor=a-b.c_d%2F", {}},
        {"GET", "/v1/sessions?", {}},
        {"GET", "/v1/sessions?q=a b", kPathNotAllowed},
        {"GET", "/v1/sessions?q=a+b", kPathNotAllowed},
        {"GET", "/v1/sessions?q=a/b", kPathNotAllowed},
        {"GET", "/v1/sessions?q=a?b", kPathNotAllowed},
        {"GET", "/v1/sessions?q=\xc3\xa9", kPathNotAllowed},
        // Shape.
        {"GET", "/v1/", {}},
        {"GET", "/v1//sessions", kPathNotAllowed},
        {"GET", "/v1/sessions//x", kPathNotAllowed},
        {"GET", "/v2/sessions", kPathNotAllowed},
        {"GET", "/v1/sessions.json", kPathNotAllowed},
        {"GET", "/v1/s\xc3\xa9ssions", kPathNotAllowed},
        {"GET", "/v1", kPathNotAllowed},
        {"GET", "/accounts", kPathNotAllowed},
        {"GET", "/account", {}},
        {"GET", "/account?fields=id", {}},
        {"POST", "/account", kPathNotAllowed},
        {"GET", "/account/", kPathNotAllowed},
        // Previews have their own command; nothing under /v1/assets/ passes.
        {"GET", preview, kPreviewsHaveTheirCommand},
        {"GET", preview + "?size=64", kPreviewsHaveTheirCommand},
        {"POST", preview, kPathNotAllowed},
        {"GET", lower_sep, kPathNotAllowed},
        {"GET", "/v1/assets", kPathNotAllowed},
        {"GET", "/v1/assets/", kPathNotAllowed},
        // Assets permission: POST without a query only.
        {"POST", "/v1/runs/r-1/assets-permission", {}},
        {"POST", "/v1/runs/r-1/assets-permission?x=1", kPathNotAllowed},
        {"GET", "/v1/runs/r-1/assets-permission", kPathNotAllowed},
        {"POST", "/v1/runs//assets-permission", kPathNotAllowed},
        {"POST", "/v1/runs/" + id(65) + "/assets-permission", kPathNotAllowed},
        {"POST", "/v1/x/assets-permission", kPathNotAllowed},
        // Devices.
        {"POST", "/v1/devices", kDevicesHandledByApp},
        {"POST", "/v1/devices?x=1", kDevicesHandledByApp},
        {"GET", "/v1/devices?limit=100", {}},
        // Streaming before billing.
        {"GET", "/v1/runs/r-1/events", kStreamsHaveTheirCommands},
        {"GET", "/v1/billing/events", kStreamsHaveTheirCommands},
        {"POST", "/v1/sessions/s/connect", kStreamsHaveTheirCommands},
        // Billing.
        {"GET", "/v1/billing/summary", {}},
        {"POST", "/v1/billing/extra-usage", {}},
        {"POST", "/v1/billing/summary", kBillingInPortal},
        {"GET", "/v1/billing/invoices", kBillingInPortal},
        {"GET", "/v1/billing", {}},
        // Updates.
        {"GET", "/v1/app/status?version=1.0&platform=linux", {}},
        {"POST", "/v1/app/status", kUpdatesHandledByApp},
        {"GET", "/v1/app/update", kUpdatesHandledByApp},
        {"GET", "/v1/releases", kUpdatesHandledByApp},
        {"GET", "/v1/releases/latest", kUpdatesHandledByApp},
        {"GET", "/v1/releasesnotes", {}},
        // The earlier rule decides: a bad shape under /v1/billing/ is a path refusal.
        {"GET", "/v1/billing/a b", kPathNotAllowed},
        // Ordinary traffic.
        {"POST", "/v1/sessions/s-1/messages", {}},
        {"GET", "/v1/runs/r-1", {}},
    };
    // Errors compare kind and message together; r.error().message in the admitted branch is only
    // streamed when the expectation fails.
    for (const auto& c : cases) {
        auto r = admit_api_request(c.method, c.path);
        SCOPED_TRACE(c.method + " " + c.path);
        if (c.refusal.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error().message;
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), new_korimel_error(ErrorKind::validation, c.refusal));
        }
    }
}

TEST(ApiAdmission, ByteLimitsOfPathAndQuery) {
    // The whole path may be 199 bytes but not 200, and the query after "?" likewise 199 bytes but
    // not 200.
    EXPECT_TRUE(admit_api_request("GET", v1_path_of(199)));
    EXPECT_FALSE(admit_api_request("GET", v1_path_of(200)));
    EXPECT_TRUE(admit_api_request("GET", "/v1/x?" + id(199, 'q')));
    EXPECT_FALSE(admit_api_request("GET", "/v1/x?" + id(200, 'q')));
    // "/account" carries a query under the same limit.
    EXPECT_TRUE(admit_api_request("GET", "/account?" + id(199, 'q')));
    EXPECT_FALSE(admit_api_request("GET", "/account?" + id(200, 'q')));
    // Multi-byte characters count in bytes and never belong to a class anyway.
    EXPECT_FALSE(admit_api_request("GET", "/v1/" + id(180, 'x') + "\xc3\xa9"));
}

// A trailing "/" once let exact and suffix rules be walked around; it now refuses, while the
// messages of paths that were refused before stay as they were.
TEST(ApiAdmission, TrailingSlashDoesNotWalkAroundTheRules) {
    // Routes matched exactly or by suffix refuse with a trailing slash as a path, billing and
    // update paths keep their own messages, and "/v1/" stays admitted; only the message is
    // compared here.
    const std::vector<Case> cases = {
        {"POST", "/v1/devices/", kPathNotAllowed},
        {"GET", "/v1/runs/r-1/events/", kPathNotAllowed},
        {"GET", "/v1/sessions/s/connect/", kPathNotAllowed},
        {"POST", "/v1/runs/r-1/assets-permission/", kPathNotAllowed},
        {"GET", "/v1/sessions/", kPathNotAllowed},
        {"GET", "/v1/billing/summary/", kBillingInPortal},
        {"GET", "/v1/app/status/", kUpdatesHandledByApp},
        {"GET", "/v1/releases/", kUpdatesHandledByApp},
        {"GET", "/v1/", {}},
    };
    for (const auto& c : cases) {
        auto r = admit_api_request(c.method, c.path);
        SCOPED_TRACE(c.method + " " + c.path);
        if (c.refusal.empty()) {
            EXPECT_TRUE(r.has_value());
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.refusal);
        }
    }
}

TEST(ApiAdmission, AssetsPermissionPath) {
    EXPECT_TRUE(is_assets_permission_path("/v1/runs/a/assets-permission"));
    // Pins the shortest form at 28 bytes; a run id of 64 characters passes, while 65, an empty id,
    // two segments or a dot do not.
    EXPECT_EQ(std::string("/v1/runs/a/assets-permission").size(), 28u);
    EXPECT_TRUE(is_assets_permission_path("/v1/runs/" + id(64) + "/assets-permission"));
    EXPECT_FALSE(is_assets_permission_path("/v1/runs/" + id(65) + "/assets-permission"));
    EXPECT_FALSE(is_assets_permission_path("/v1/runs//assets-permission"));
    EXPECT_FALSE(is_assets_permission_path("/v1/runs/a/b/assets-permission"));
    EXPECT_FALSE(is_assets_permission_path("/v1/runs/a.b/assets-permission"));
}

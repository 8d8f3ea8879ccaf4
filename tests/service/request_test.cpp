// The request layer: error answers and transport failures mapped for the artist.
#include <gtest/gtest.h>

#include "korimel/api/request.hpp"
#include "support.hpp"

using namespace korimel;
using namespace service_test;

// Checks how api_error_from_response picks a kind from the status when there is no body, then how
// an object under "error" supplies the message, code and details. The table shows that 400 and 422
// both become validation, while 403, 408 and 500 all fall to http.
TEST(ApiError, MapsStatusAndErrorBody) {
    struct Case {
        std::uint16_t status;
        ErrorKind kind;
    };
    const Case kinds[] = {{400, ErrorKind::validation}, {401, ErrorKind::unauthorized}, {403, ErrorKind::http},
                          {404, ErrorKind::not_found},  {408, ErrorKind::http},         {409, ErrorKind::conflict},
                          {422, ErrorKind::validation}, {429, ErrorKind::rate_limited}, {500, ErrorKind::http}};
    for (const auto& c : kinds) {
        auto e = api_error_from_response(c.status, nullptr);
        EXPECT_EQ(e.kind, c.kind) << c.status;
        // With a null body the message is built from the status alone; for example, 404 gives
        // "Request failed (404)", with no code and no details.
        EXPECT_EQ(e.message, "Request failed (" + std::to_string(c.status) + ")");
        EXPECT_EQ(e.status, c.status);
        EXPECT_FALSE(e.code);
        EXPECT_TRUE(e.details.empty());
    }

    auto e = api_error_from_response(
        422, nlohmann::json::parse(R"({"error":{"message":"Bad input","code":"VALIDATION","details":["a",3,"b"]}})"));
    EXPECT_EQ(e.kind, ErrorKind::validation);
    EXPECT_EQ(e.message, "Bad input");
    EXPECT_EQ(e.code, "VALIDATION");
    // Only string entries survive in the details: ["a",3,"b"] comes back as {"a","b"}, and the
    // number 3 is dropped.
    EXPECT_EQ(e.details, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(e.status, 422);

    nlohmann::json twelve = nlohmann::json::array();
    for (int i = 0; i < 12; ++i) twelve.push_back("d" + std::to_string(i));
    // 400 code points of three bytes each: cut at 300 code points, never inside one.
    std::string long_message;
    for (int i = 0; i < 400; ++i) long_message += "\xE2\x82\xAC";
    e = api_error_from_response(400, {{"error", {{"message", long_message}, {"details", twelve}}}});
    // Twelve details are cut to the first ten, so the last one kept is "d9" and not "d11".
    EXPECT_EQ(e.details.size(), 10u);
    EXPECT_EQ(e.details.back(), "d9");
    // Each euro sign is three bytes, so a cut at 300 code points leaves 300 × 3 = 900 bytes. Any
    // other length would mean the cut fell inside a character.
    EXPECT_EQ(e.message.size(), 900u);
    e = api_error_from_response(400, {{"error", {{"message", ""}}}});
    // An empty message in the body is kept as it is and not replaced by the status fallback.
    EXPECT_EQ(e.message, "");
    e = api_error_from_response(400, {{"error", "text"}});
    // When "error" is a string rather than an object, nothing is read from it and the status
    // fallback is used.
    EXPECT_EQ(e.message, "Request failed (400)");
}

// Each test gets its own runtime and Standin server, so switches and counts start fresh.
class RequestLayer : public ::testing::Test {
protected:
    runtime::Runtime rt{2, 1};
    Standin standin;
};

TEST_F(RequestLayer, ServiceAnswersBecomeErrorsWithTheServiceWords) {
    auto conn = connect(standin.base_url());
    // html500 makes login answer 500 with a body that does not parse as JSON, and fail422 makes
    // register answer with a validation body.
    standin.switches({{"html500", {"/auth/login"}}, {"fail422", {"/auth/register"}}});
    auto html = run(rt, send_api_request(conn, "POST", "/auth/login", std::nullopt, nlohmann::json::object()));
    // A 500 is still a delivered answer, so the send succeeds; only check_api_response turns it
    // into an error.
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 500);
    EXPECT_TRUE(html->body.is_null());
    auto err = check_api_response(*html).error();
    // nlohmann::json keeps object keys sorted, so the dump lists code, details, kind, message and
    // status in that fixed order, which is what makes this string comparison stable.
    EXPECT_EQ(serialize_korimel_error(err).dump(),
              R"x({"code":null,"details":[],"kind":"http","message":"Request failed (500)","status":500})x");

    auto invalid = run(rt, send_api_request(conn, "POST", "/auth/register", std::nullopt, nlohmann::json::object()));
    err = check_api_response(*invalid).error();
    EXPECT_EQ(err.kind, ErrorKind::validation);
    EXPECT_EQ(err.code, "VALIDATION_FAILED");
    EXPECT_EQ(err.details.size(), 2u);

    // 204 without a body: null.
    auto none = run(rt, send_api_request(conn, "POST", "/auth/logout", std::nullopt, nlohmann::json::object()));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 204);
    // A 204 with no body passes the check and yields a JSON null, not an error.
    EXPECT_EQ(check_api_response(*none).value(), nullptr);
}

TEST_F(RequestLayer, RefusedConnectionIsOneWarningAndCantReach) {
    // A port that was free a moment ago: nothing listens there now.
    standin.stop();
    // The connection is made after the stop, to the same base URL, so the connect attempt is
    // refused.
    auto conn = connect(standin.base_url());
    LogCapture log;
    auto answer = run(rt, send_api_request(conn, "GET", "/account", std::nullopt, std::nullopt));
    ASSERT_FALSE(answer);
    EXPECT_EQ(serialize_korimel_error(answer.error()).dump(),
              R"({"code":null,"details":[],"kind":"network","message":"Can't reach the Korimel API.","status":null})");
    // One refused request logs exactly one warning line with this prefix.
    EXPECT_EQ(log.count("A request to the Korimel API failed: "), 1u);
}

TEST_F(RequestLayer, StalledServiceFailsAsTimedOut) {
    // The exchange's idle limit stands in for the 30 s of the program.
    auto conn = connect(standin.base_url(), std::chrono::milliseconds(300));
    // The stall switch leaves login unanswered, so only the 300 ms idle limit can end the
    // exchange.
    standin.switches({{"stall", {"/auth/login"}}});
    auto started = std::chrono::steady_clock::now();
    auto answer = run(rt, send_api_request(conn, "POST", "/auth/login", std::nullopt, nlohmann::json::object()));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, ErrorKind::network);
    EXPECT_EQ(answer.error().message, "The Korimel API did not respond in time.");
    // The exchange's own limit ended it, before the program's would have (the stall never ends).
    EXPECT_LT(std::chrono::steady_clock::now() - started, korimel::HttpClientSettings{}.exchange_idle_timeout);
    standin.switches({{"reset", true}});
}

// A timeout while receiving or connecting reads "did not respond in time". Connecting or sending
// without a timeout is "can't reach". Decoding becomes internal. Building, a redirect, or
// receiving without a timeout give the generic network message.
TEST(TransportError, ClassificationTable) {
    using S = TransportFailure::Stage;
    struct Case {
        S stage;
        bool timed_out;
        ErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        {S::receiving, true, ErrorKind::network, "The Korimel API did not respond in time."},
        {S::connecting, true, ErrorKind::network, "The Korimel API did not respond in time."},
        {S::connecting, false, ErrorKind::network, "Can't reach the Korimel API."},
        {S::decoding, false, ErrorKind::internal, "The Korimel API returned an unexpected response."},
        {S::sending, false, ErrorKind::network, "Can't reach the Korimel API."},
        {S::building, false, ErrorKind::network, "Network error while talking to the Korimel API."},
        {S::redirect, false, ErrorKind::network, "Network error while talking to the Korimel API."},
        {S::receiving, false, ErrorKind::network, "Network error while talking to the Korimel API."},
    };
    LogCapture log;
    for (const auto& c : cases) {
        TransportFailure f;
        f.stage = c.stage;
        f.timed_out = c.timed_out;
        auto e = api_transport_error(f);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, c.message);
        // A transport failure never carries an HTTP status.
        EXPECT_FALSE(e.status);
    }
    // A default TransportFailure has no detail text, so each of the eight cases logs the "no
    // further detail" line once.
    EXPECT_EQ(log.count("A request to the Korimel API failed: no further detail"), std::size(cases));
}

TEST(ClientSettings, VersionHeaderAndHttpsOnly) {
    auto https = validate_base_url("https://api.example.com", kApiUrlVariable, kApiLabel).value();
    auto local = validate_base_url("http://localhost:1", kApiUrlVariable, kApiLabel).value();
    // The version is trimmed, " 2.0.1 " becomes "2.0.1", and it feeds both the user agent and the
    // single version header. An https base URL turns https_only on.
    auto s = http_client_settings(" 2.0.1 ", https).value();
    EXPECT_EQ(s.user_agent, "Korimel-Desktop/2.0.1");
    ASSERT_EQ(s.default_headers.size(), 1u);
    EXPECT_EQ(s.default_headers[0], (std::pair<std::string, std::string>{"X-Korimel-App-Version", "2.0.1"}));
    EXPECT_TRUE(s.https_only);
    s = http_client_settings("", local).value();
    // An empty version falls back to 0.1.0 in the user agent and sends no version header. The http
    // localhost URL leaves https_only off.
    EXPECT_EQ(s.user_agent, "Korimel-Desktop/0.1.0");
    EXPECT_TRUE(s.default_headers.empty());
    EXPECT_FALSE(s.https_only);
    // A version containing a line break is refused rather than placed into a header.
    EXPECT_EQ(http_client_settings("1.\n0", https).error().message, "Invalid app version.");
}

// Redirects stay within the origin, and a body (a password, a refresh token) is never sent
// again: the redirected-to route must not see it.
TEST_F(RequestLayer, RedirectsStayInTheOriginAndNeverReplayABody) {
    auto conn = connect(standin.base_url());
    // This is the same port reached under the host name localhost, a different origin from the
    // base URL.
    auto other_origin = "http://localhost:" + std::to_string(standin.port());
    // The login redirect is relative and the refresh redirect is an absolute same-origin URL; both
    // carry a body that would be sent again. The /account redirect leaves the origin, and the
    // /v1/sessions redirect is relative with no body.
    standin.switches({{"redirect",
                       {{"/auth/login", {{"status", 307}, {"location", "/auth/register"}}},
                        {"/auth/refresh", {{"status", 308}, {"location", standin.base_url() + "/auth/register"}}},
                        {"/account", {{"status", 302}, {"location", other_origin + "/v1/devices"}}},
                        {"/v1/sessions", {{"status", 302}, {"location", "/v1/devices"}}}}}});
    const nlohmann::json password{{"email", kEmail}, {"password", kPassword}};
    const nlohmann::json refresh{{"refreshToken", "rt_secret"}};
    struct Case {
        const char* method;
        const char* path;
        std::optional<nlohmann::json> body;
    };
    for (const auto& c : std::vector<Case>{{"POST", "/auth/login", password},
                                           {"POST", "/auth/refresh", refresh},
                                           {"GET", "/account", std::nullopt}}) {
        auto answer = run(rt, send_api_request(conn, c.method, c.path, std::nullopt, c.body));
        ASSERT_FALSE(answer) << c.path;
        // All three redirects fail as the generic network error, the message the table above gives
        // for the redirect stage.
        EXPECT_EQ(answer.error().message, "Network error while talking to the Korimel API.") << c.path;
    }
    EXPECT_EQ(standin.count("POST /auth/register"), 0);
    // Zero counts show that none of the redirect targets received a request.
    EXPECT_EQ(standin.count("GET /v1/devices"), 0);
    // Within the origin and with no body to send again, a redirect is still followed.
    auto followed = run(rt, send_api_request(conn, "GET", "/v1/sessions", std::nullopt, std::nullopt));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 401);
    // The 401 is what /v1/devices answered, as its count of one shows that the followed request
    // arrived there.
    EXPECT_EQ(standin.count("GET /v1/devices"), 1);
    standin.switches({{"reset", true}});
}

// The api commands as the pages reach them, through the dispatcher, against the stand-in.
#include <gtest/gtest.h>

#include <sodium.h>

#include "support.hpp"

using namespace korimel;
using namespace korimel::commands;
using namespace streams_test;
using namespace std::chrono_literals;

namespace {

class ApiCommands : public SignedInTest {
protected:
    std::string held_run() {
        return standin_->post("/_standin/runs",
                              {{"script", Json::array({{{"data", "a"}}, {{"hold", true}}})}})["runId"];
    }

    static Json stream_args(const std::string& stream_id, const std::string& run_id, const std::string& channel) {
        return {{"streamId", stream_id}, {"runId", run_id}, {"lastEventId", nullptr}, {"channel", channel}};
    }

    static void expect_error(const Answer& answer, std::string_view kind, std::string_view message) {
        ASSERT_EQ(answer.kind, Answer::Kind::error) << answer.value.dump();
        EXPECT_EQ(answer.value["kind"], kind);
        EXPECT_EQ(answer.value["message"], message);
    }
};

std::string decode_base64(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return "<bad base64>";
    out.resize(len);
    return out;
}

}  // namespace

// ---- Streams: cancelling ---------------------------------------------------------------------

// The cancel is dispatched the instant the start was, before the start's body can have run: it
// must still end the stream.
TEST_F(ApiCommands, CancelAtOnceAfterStartEndsTheStream) {
    auto run = held_run();
    for (int i = 0; i < 20; ++i) {
        auto started = h_->dispatch("api_stream_run_events", stream_args("s-now", run, "c-now"));
        auto cancelled = h_->call("api_cancel_stream", {{"streamId", "s-now"}});
        EXPECT_EQ(cancelled.kind, Answer::Kind::ok);
        ASSERT_TRUE(korimel::testing::arrives(started)) << "round " << i;
        auto answer = started.get();
        ASSERT_EQ(answer.kind, Answer::Kind::ok);
        EXPECT_EQ(answer.value, "cancelled");
    }
    EXPECT_EQ(h_->ko->streams.size(), 0u);
}

TEST_F(ApiCommands, CancelARunningStreamAndAnUnknownId) {
    auto run = held_run();
    auto started = h_->dispatch("api_stream_run_events", stream_args("s-1", run, "c-1"));
    ASSERT_TRUE(wait_for_messages(*h_->app, "c-1", 1));
    EXPECT_EQ(h_->call("api_cancel_stream", {{"streamId", "nobody"}}).value, nullptr);
    EXPECT_EQ(started.wait_for(300ms), std::future_status::timeout);
    h_->call("api_cancel_stream", {{"streamId", "s-1"}});
    ASSERT_TRUE(korimel::testing::arrives(started));
    EXPECT_EQ(started.get().value, "cancelled");
}

// A second stream under the same id ends the first; the first one's clean-up leaves the second
// registered, so it can still be cancelled by id.
TEST_F(ApiCommands, ReusedStreamIdKeepsTheLaterStreamCancellable) {
    auto run = held_run();
    auto first = h_->dispatch("api_stream_run_events", stream_args("same", run, "c-a"));
    ASSERT_TRUE(wait_for_messages(*h_->app, "c-a", 1));
    auto second = h_->dispatch("api_stream_run_events", stream_args("same", run, "c-b"));
    ASSERT_TRUE(korimel::testing::arrives(first));
    EXPECT_EQ(first.get().value, "cancelled");
    EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(h_->ko->streams.size(), 1u);
    h_->call("api_cancel_stream", {{"streamId", "same"}});
    ASSERT_TRUE(korimel::testing::arrives(second));
    EXPECT_EQ(second.get().value, "cancelled");
}

TEST_F(ApiCommands, StreamAnswersHowItEnded) {
    auto run = standin_->post("/_standin/runs", {{"script", Json::array({{{"data", "x"}, {"event", "e"}}})}})["runId"];
    auto answer = h_->call("api_stream_run_events", stream_args("s-c", run, "c-c"));
    EXPECT_EQ(answer.value, "closed");
    EXPECT_EQ(h_->app->channel_for("c-c")->messages(),
              (std::vector<Json>{{{"id", "1"}, {"event", "e"}, {"data", "x"}}}));
    // As the page reads the frame: id, event, data.
    EXPECT_EQ(h_->app->channel_for("c-c")->texts(), std::vector<std::string>{R"({"id":"1","event":"e","data":"x"})"});
    expect_error(h_->call("api_stream_run_events", stream_args("s-d", "not-a-uuid", "c-d")), "validation",
                 "Invalid run ID.");
}

// ---- The proxy -------------------------------------------------------------------------------

TEST_F(ApiCommands, RefusalsNeedNoSessionAndSendNothing) {
    h_->session->clear_session();
    standin_->post("/_standin/requests/reset", Json::object());
    expect_error(h_->call("api_request", {{"method", "PUT"}, {"path", "/v1/sessions"}, {"body", nullptr}}),
                 "validation", "Method not allowed");
    expect_error(h_->call("api_request", {{"method", "POST"}, {"path", "/v1/devices"}, {"body", nullptr}}),
                 "validation", "Device registration is handled by the desktop app");
    expect_error(h_->call("api_request", {{"method", "POST"}, {"path", "/v1/devices/"}, {"body", nullptr}}),
                 "validation", "Path not allowed");
    auto refused = h_->call("api_request", {{"method", "GET"}, {"path", "/v1/runs/r/events"}, {"body", nullptr}});
    expect_error(refused, "validation", "Streaming endpoints have dedicated commands");
    EXPECT_EQ(refused.value["status"], nullptr);
    EXPECT_EQ(refused.value["details"], Json::array());
    // An admitted call while signed out is the session's refusal.
    expect_error(h_->call("api_request", {{"method", "GET"}, {"path", "/v1/sessions"}, {"body", nullptr}}),
                 "session_expired", "Your session has expired. Sign in again.");
    EXPECT_EQ(standin_->service_requests(), 0);
}

TEST_F(ApiCommands, AdmittedRequestsReachTheService) {
    auto created =
        h_->call("api_request", {{"method", "POST"}, {"path", "/v1/sessions"}, {"body", {{"title", "Barrels"}}}});
    ASSERT_EQ(created.kind, Answer::Kind::ok) << created.value.dump();
    std::string id = created.value["id"];

    auto listed = h_->call("api_request", {{"method", "GET"}, {"path", "/v1/sessions?limit=5&cursor=a%2Fb"}});
    ASSERT_EQ(listed.kind, Answer::Kind::ok);
    EXPECT_EQ(listed.value[0]["title"], "Barrels");  // the list is an array, newest first
    // The query travels exactly as given.
    auto targets = standin_->get("/_standin/targets")["targets"];
    EXPECT_EQ(targets.back(), "/v1/sessions?limit=5&cursor=a%2Fb");

    auto patched =
        h_->call("api_request", {{"method", "PATCH"}, {"path", "/v1/sessions/" + id}, {"body", {{"title", "Crates"}}}});
    EXPECT_EQ(patched.value["title"], "Crates");
    auto invalid =
        h_->call("api_request", {{"method", "PATCH"}, {"path", "/v1/sessions/" + id}, {"body", Json::object()}});
    expect_error(invalid, "validation", "A title is required.");
    EXPECT_EQ(invalid.value["status"], 422);
    EXPECT_EQ(invalid.value["details"], Json::array({"title: required"}));

    auto deleted = h_->call("api_request", {{"method", "DELETE"}, {"path", "/v1/sessions/" + id}, {"body", nullptr}});
    ASSERT_EQ(deleted.kind, Answer::Kind::ok);
    EXPECT_EQ(deleted.value, nullptr);
    auto gone = h_->call("api_request", {{"method", "DELETE"}, {"path", "/v1/sessions/" + id}, {"body", nullptr}});
    expect_error(gone, "not_found", "Session not found.");
    EXPECT_EQ(gone.value["code"], "NOT_FOUND");
}

// ---- Previews --------------------------------------------------------------------------------

TEST_F(ApiCommands, PreviewsOfEachKind) {
    for (auto [id, type] : std::vector<std::pair<std::string, std::string>>{{"demo:swatch.png", "image/png"},
                                                                            {"demo:swatch.jpg", "image/jpeg"},
                                                                            {"demo:swatch.webp", "image/webp"},
                                                                            {"mislabel:jpeg-100.png", "image/jpeg"},
                                                                            {"lib:jpeg-3", "image/jpeg"},
                                                                            {"lib:webp-13", "image/webp"}}) {
        auto answer = h_->call("asset_preview", {{"assetId", id}});
        ASSERT_EQ(answer.kind, Answer::Kind::ok) << id << " " << answer.value.dump();
        EXPECT_EQ(answer.value["media_type"], type) << id;
        EXPECT_NE(decode_base64(answer.value["data"]), "<bad base64>");
    }
    for (std::string id : {"lib:jpeg-2", "lib:webp-12", "lib:png-7", "lib:text-100", "lib:png-0"})
        expect_error(h_->call("asset_preview", {{"assetId", id}}), "validation", "The preview is not an image.");
}

TEST_F(ApiCommands, PreviewSizeLimitWithAndWithoutLength) {
    const auto limit = std::to_string(8u << 20), over = std::to_string((8u << 20) + 1);
    for (std::string library : {"lib", "chunked"}) {
        auto fits = h_->call("asset_preview", {{"assetId", library + ":png-" + limit + ".png"}});
        ASSERT_EQ(fits.kind, Answer::Kind::ok) << library;
        EXPECT_EQ(decode_base64(fits.value["data"]).size(), 8u << 20);
        expect_error(h_->call("asset_preview", {{"assetId", library + ":png-" + over + ".png"}}), "validation",
                     "The preview is too large.");
    }
    // The limit holds for a refusal's body too.
    expect_error(h_->call("asset_preview", {{"assetId", "error:huge-" + over}}), "validation",
                 "The preview is too large.");
}

TEST_F(ApiCommands, PreviewRefusals) {
    auto missing = h_->call("asset_preview", {{"assetId", "error:not-found"}});
    expect_error(missing, "not_found", "Asset not found.");
    EXPECT_EQ(missing.value["status"], 404);
    expect_error(h_->call("asset_preview", {{"assetId", "error:not-found-html"}}), "not_found", "Request failed (404)");

    h_->session->clear_session();
    standin_->post("/_standin/requests/reset", Json::object());
    for (const std::string& id :
         std::vector<std::string>{"Lib:a.png", "lib:../a", "lib:a/b", "nolibrary", "lib:" + std::string(161, 'a')})
        expect_error(h_->call("asset_preview", {{"assetId", id}}), "validation", "Not a library asset");
    expect_error(h_->call("asset_preview", {{"assetId", "demo:swatch.png"}}), "session_expired",
                 "Your session has expired. Sign in again.");
    EXPECT_EQ(standin_->service_requests(), 0);
}

TEST_F(ApiCommands, TwoRefusedPreviewsEndTheSession) {
    standin_->post("/_standin/requests/reset", Json::object());
    expect_error(h_->call("asset_preview", {{"assetId", "error:refuse"}}), "session_expired",
                 "Your session has expired. Sign in again.");
    EXPECT_EQ(standin_->count("POST /auth/refresh"), 1);
    EXPECT_FALSE(h_->session->current_access_token());
    EXPECT_TRUE(h_->credentials->items().empty());
    ASSERT_EQ(h_->app->events().size(), 1u);
    EXPECT_EQ(h_->app->events()[0].name, "korimel://session-expired");
}

// ---- What the service receives and what the proxy holds ---------------------------------------

// The method the page asked for is the method the service sees, with the body where one was
// given: a GET with a body must not turn into a POST (that would register a device).
TEST_F(ApiCommands, ServiceSeesTheMethodThePageAsked) {
    auto created =
        h_->call("api_request", {{"method", "POST"}, {"path", "/v1/sessions"}, {"body", {{"title", "Barrels"}}}});
    std::string id = created.value["id"];
    struct Case {
        std::string method, path;
        Json body;
        std::string received_body;  // this server reads no body of a GET
    };
    for (const auto& c : std::vector<Case>{
             {"GET", "/v1/devices", {{"name", "x"}}, ""},
             {"POST", "/v1/sessions", {{"title", "Crates"}}, R"({"title":"Crates"})"},
             {"PATCH", "/v1/sessions/" + id, {{"title", "Kegs"}}, R"({"title":"Kegs"})"},
             {"DELETE", "/v1/sessions/" + id, {{"why", "done"}}, R"({"why":"done"})"},
         }) {
        standin_->reset_counts();
        auto answer = h_->call("api_request", {{"method", c.method}, {"path", c.path}, {"body", c.body}});
        EXPECT_EQ(answer.kind, Answer::Kind::ok) << c.method << " " << answer.value.dump();
        auto received = standin_->get("/_standin/received")["received"];
        ASSERT_EQ(received.size(), 1u) << c.method;
        EXPECT_EQ(received[0]["method"], c.method);
        EXPECT_EQ(received[0]["target"], c.path);
        EXPECT_EQ(received[0]["body"], c.received_body) << c.method;
    }
    EXPECT_EQ(standin_->get("/_standin/devices"), Json::array());
}

// Answers past the bound are refused whether their length was announced or not, and nothing
// under it is.
TEST_F(ApiCommands, AnswerOverTheBoundIsRefused) {
    const std::uint64_t bound = std::uint64_t{64} << 20;
    for (std::string chunked : {"0", "1"}) {
        auto over = h_->call("api_request",
                             {{"method", "GET"},
                              {"path", "/v1/test/bulk?bytes=" + std::to_string(bound + 1) + "&chunked=" + chunked},
                              {"body", nullptr}});
        expect_error(over, "internal", "The Korimel API sent an answer that is too large.");
    }
    // 64 MiB read and parsed: generous time, for the sanitizer build.
    auto at_bound = h_->call("api_request", {{"method", "GET"},
                                             {"path", "/v1/test/bulk?bytes=" + std::to_string(bound) + "&chunked=1"},
                                             {"body", nullptr}});
    ASSERT_EQ(at_bound.kind, Answer::Kind::ok);
    EXPECT_EQ(at_bound.value, nullptr);  // blanks only: not JSON
}

// A stalled preview ends at the exchange's idle limit, and an announced oversize is refused at
// once, while the service still sends nothing.
TEST_F(ApiCommands, PreviewIdleLimitAndAnnouncedOversize) {
    // Short beside the wait for the answer, long beside a pause of a loaded machine: the sign-in
    // goes through the same limit.
    Harness quick(*standin_, 3s);
    quick.sign_in();
    standin_->switches({{"stall", {"*"}}});
    auto stalled = quick.call("asset_preview", {{"assetId", "demo:swatch.png"}});
    standin_->switches({{"reset", true}});
    expect_error(stalled, "network", "The Korimel API did not respond in time.");

    // Refused as the head arrives: the service then sends nothing, and the idle limit is far
    // beyond the wait for the answer (a short one would race the head on a loaded machine).
    auto announced = h_->call("asset_preview", {{"assetId", "announce:png-" + std::to_string((8u << 20) + 1)}});
    expect_error(announced, "validation", "The preview is too large.");
}

// The preview's members reach the page in their declared order.
TEST_F(ApiCommands, PreviewMembersInDeclaredOrder) {
    auto answer = h_->call("asset_preview", {{"assetId", "demo:swatch.png"}});
    ASSERT_EQ(answer.kind, Answer::Kind::ok);
    EXPECT_TRUE(answer.value.dump().starts_with(R"({"media_type":"image/png","data":")")) << answer.value.dump();
}

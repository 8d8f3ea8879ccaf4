/*
 * Tests how read_page_message and PageBridge judge text sent from a page. read_page_message takes
 * the text, the expected token and a predicate asked whether a page id is still live. It returns
 * either a CallMessage or ReadyMessage, or a refusal text. The tests pin both that text and the
 * order of the checks. The PageBridge tests feed hello, ready, listen and unlisten messages
 * through receive, interleaved with load_started and offer. They check which page owns the window,
 * which events are held until ready and up to what cap, and what a reload forgets.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/bridge/message.hpp"
#include "shell/bridge/page_bridge.hpp"

using namespace korimel::shell::bridge;

namespace {

// The good messages below carry this value as "t"; a different, null or missing "t" is expected to
// be refused as kNotFromPage.
constexpr std::string_view kToken = "t0k3n";

// Builds depth openers followed by depth closers, e.g. nested(3) gives "[[[]]]", so a text can go
// past the nesting bound while staying well-formed.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

}  // namespace

// The expected refusals follow the order of the checks. A bad or absent token gives kNotFromPage
// before anything else is read. A matching token with a missing or mistyped "p" or "kind" gives
// kMalformed. No usable string "cmd" gives kNoCommand. An "args" that is present but not an
// object, null included, gives kMalformed.
TEST(PageMessage, MalformedMessagesAreRefusedWithTheirText) {
    // The last three cases show depth is judged before the token: a bare 100000-deep array
    // carrying no token at all is still kTooDeep rather than kNotFromPage.
    struct Case {
        std::string text;
        std::string_view refusal;
    } cases[] = {
        {"not json", kNotFromPage},
        {"", kNotFromPage},
        {R"(["t0k3n"])", kNotFromPage},
        {R"("t0k3n")", kNotFromPage},
        {R"({"t":1})", kNotFromPage},
        {R"({"t":null,"p":"a","cmd":"greet"})", kNotFromPage},
        {R"({"p":"a","cmd":"greet"})", kNotFromPage},
        {R"({"t":"foreign","p":"a","cmd":"greet"})", kNotFromPage},
        {R"({"t":"t0k3n"})", kMalformed},
        {R"({"t":"t0k3n","p":7,"cmd":"greet"})", kMalformed},
        {R"({"t":"t0k3n","p":"a","kind":["ready"]})", kMalformed},
        {R"({"t":"t0k3n","p":"a","kind":"other"})", kNoCommand},
        {R"({"t":"t0k3n","p":"a"})", kNoCommand},
        {R"({"t":"t0k3n","p":"a","cmd":{"name":"greet"}})", kNoCommand},
        {R"({"t":"t0k3n","p":"a","cmd":"greet","args":[1]})", kMalformed},
        {R"({"t":"t0k3n","p":"a","cmd":"greet","args":"x"})", kMalformed},
        {R"({"t":"t0k3n","p":"a","cmd":"greet","args":null})", kMalformed},
        {R"({"t":"t0k3n","p":"a","cmd":"greet","args":{"v":)" + nested(600) + "}}", kTooDeep},
        {nested(100'000), kTooDeep},
        {nested(100'000, '{', '}'), kTooDeep},
    };
    for (const auto& c : cases) {
        // Only the first 80 characters go into the trace, keeping the 100000-bracket cases
        // readable when one fails.
        SCOPED_TRACE(c.text.substr(0, 80));
        // The predicate says every page is live, so each refusal here comes from the text alone
        // and never from kPageGone.
        auto message = read_page_message(c.text, kToken, [](std::string_view) { return true; });
        // ASSERT_FALSE ends the whole test on the first accepted text, so error() below is only
        // read from a refused result.
        ASSERT_FALSE(message);
        EXPECT_EQ(message.error(), c.refusal);
    }
}

// A "cmd" makes a CallMessage and "kind":"ready" makes a ReadyMessage, each carrying the page id
// from "p".
TEST(PageMessage, ReadsCallsAndReady) {
    auto any_page = [](std::string_view) { return true; };
    auto call = read_page_message(R"({"t":"t0k3n","p":"a","cmd":"greet","args":{"name":"Ada"}})", kToken, any_page);
    ASSERT_TRUE(call);
    auto& c = std::get<CallMessage>(*call);
    EXPECT_EQ(c.page_id, "a");
    EXPECT_EQ(c.cmd, "greet");
    EXPECT_EQ(c.args, (nlohmann::json{{"name", "Ada"}}));

    auto no_args = read_page_message(R"({"t":"t0k3n","p":"a","cmd":"greet"})", kToken, any_page);
    ASSERT_TRUE(no_args);
    // A missing "args" becomes an empty object, unlike an explicit null, which the previous test
    // refuses.
    EXPECT_EQ(std::get<CallMessage>(*no_args).args, nlohmann::json::object());

    auto ready = read_page_message(R"({"t":"t0k3n","p":"b","kind":"ready"})", kToken, any_page);
    ASSERT_TRUE(ready);
    EXPECT_EQ(std::get<ReadyMessage>(*ready).page_id, "b");

    // The page is asked about only once the token matched, and a stale one is refused first.
    int asked = 0;
    // Counts how often it is asked and always answers false, so any page id it sees counts as
    // gone.
    auto stale = [&](std::string_view) { return ++asked, false; };
    EXPECT_EQ(read_page_message(R"({"t":"x","p":"a","cmd":"greet"})", kToken, stale).error(), kNotFromPage);
    // Still zero: the foreign token refused the message before the page predicate ran.
    EXPECT_EQ(asked, 0);
    // This text has neither "cmd" nor "kind" and would otherwise get kNoCommand, so the page check
    // runs before the command check.
    EXPECT_EQ(read_page_message(R"({"t":"t0k3n","p":"a"})", kToken, stale).error(), kPageGone);
}

// The second argument to receive tells whether the view shows the program's own pages; call and
// hello build a greet call and a hello for a given page id.
TEST(PageBridge, APageOwnsTheWindowFromItsHelloUntilAnotherPageSaysHello) {
    PageBridge bridge{std::string(kToken)};
    auto call = [&](std::string_view page) {
        return bridge.receive(R"({"t":"t0k3n","p":")" + std::string(page) + R"(","cmd":"greet"})", true);
    };
    auto hello = [&](std::string_view page) {
        return bridge.receive(R"({"t":"t0k3n","p":")" + std::string(page) + R"(","kind":"hello"})", true);
    };
    // No hello has arrived yet, so no page owns the window and even the later owner's call is
    // refused.
    EXPECT_EQ(std::get<Refusal>(call("first")).text, kPageGone);
    // hello answers Noted, and from here "first" owns the window.
    EXPECT_TRUE(std::holds_alternative<Noted>(hello("first")));
    EXPECT_TRUE(std::holds_alternative<CallMessage>(call("first")));
    // Any other page id is refused while "first" owns the window.
    EXPECT_EQ(std::get<Refusal>(call("second")).text, kPageGone);

    // A reload: the old page's message still in flight arrives after the load started and
    // before the new page's hello, and must not take the window from it.
    bridge.load_started();
    // After load_started the old owner's late call is still refused, and it does not win the
    // window back.
    EXPECT_EQ(std::get<Refusal>(call("first")).text, kPageGone);
    EXPECT_TRUE(std::holds_alternative<Noted>(hello("second")));
    EXPECT_TRUE(std::holds_alternative<CallMessage>(call("second")));
    EXPECT_EQ(std::get<Refusal>(call("first")).text, kPageGone);

    // A new page's hello alone is enough, and the old page's readiness goes with it.
    EXPECT_TRUE(std::holds_alternative<Ready>(bridge.receive(R"({"t":"t0k3n","p":"second","kind":"ready"})", true)));
    // Ownership moves to "third" on its hello alone, without load_started, and the readiness
    // "second" had earned is dropped with it.
    EXPECT_TRUE(std::holds_alternative<Noted>(hello("third")));
    EXPECT_FALSE(bridge.ready());
    EXPECT_EQ(std::get<Refusal>(call("second")).text, kPageGone);

    // A view that shows anything but the program's own pages is refused, token or not.
    EXPECT_EQ(std::get<Refusal>(bridge.receive(R"({"t":"t0k3n","p":"third","cmd":"greet"})", false)).text,
              kNotFromPage);
}

// Before ready, offer keeps a listened event and returns nothing. The ready reply then carries
// what was kept, at most kMaxQueuedEvents of them.
TEST(PageBridge, EventsWaitForReadyUpToTheCap) {
    PageBridge bridge{std::string(kToken)};
    bridge.receive(R"({"t":"t0k3n","p":"a","kind":"hello"})", true);
    // Listening to "tick" makes offers of that name eligible to be held.
    EXPECT_TRUE(
        std::holds_alternative<Noted>(bridge.receive(R"({"t":"t0k3n","p":"a","kind":"listen","event":"tick"})", true)));
    // Five more than the cap are offered while the page is not ready, and none is sent yet.
    for (std::size_t i = 0; i < kMaxQueuedEvents + 5; ++i) EXPECT_FALSE(bridge.offer({"tick", std::to_string(i)}));
    auto received = bridge.receive(R"({"t":"t0k3n","p":"a","kind":"ready"})", true);
    auto& ready = std::get<Ready>(received);
    // The cap keeps the oldest and drops the extras: with a cap of N, held runs from "0" to N-1,
    // and the last five ticks are gone.
    ASSERT_EQ(ready.held.size(), kMaxQueuedEvents);
    EXPECT_EQ(ready.held.front().payload_json, "0");
    EXPECT_EQ(ready.held.back().payload_json, std::to_string(kMaxQueuedEvents - 1));
    EXPECT_TRUE(bridge.ready());

    // Once ready, offer hands the event back at once to be sent rather than holding it.
    auto now = bridge.offer({"tick", "late"});
    ASSERT_TRUE(now);
    EXPECT_EQ(now->payload_json, "late");

    // A reload forgets readiness and whatever was held.
    bridge.load_started();
    EXPECT_FALSE(bridge.ready());
    // This tick is offered after the reload, before "b" said hello or listened. The empty held
    // list below shows that neither it nor the ticks from before reach "b".
    EXPECT_FALSE(bridge.offer({"tick", "held"}));
    bridge.receive(R"({"t":"t0k3n","p":"b","kind":"hello"})", true);
    auto again = bridge.receive(R"({"t":"t0k3n","p":"b","kind":"ready"})", true);
    EXPECT_TRUE(std::get<Ready>(again).held.empty());
}

// A page gets only the events it listens to, held or not; what a reload or the last listener
// leaving forgets is not sent again.
TEST(PageBridge, OnlyEventsThePageListensTo) {
    // The bridge starts with no page, no listeners and nothing held.
    PageBridge bridge{std::string(kToken)};
    // Builds a message with the given kind and event name; hello passes an empty event.
    auto message = [&](std::string_view page, std::string_view kind, std::string_view event) {
        return bridge.receive(R"({"t":"t0k3n","p":")" + std::string(page) + R"(","kind":")" + std::string(kind) +
                                  R"(","event":")" + std::string(event) + R"("})",
                              true);
    };
    message("a", "hello", "");
    EXPECT_TRUE(std::holds_alternative<Noted>(message("a", "listen", "korimel://executor-status")));
    // Listened but not ready: the event is held and offer returns false.
    EXPECT_FALSE(bridge.offer({"korimel://executor-status", "1"}));
    // Not listened: offer also returns false, and the held list below shows this one was not kept.
    EXPECT_FALSE(bridge.offer({"korimel://update", "2"}));
    auto received = bridge.receive(R"({"t":"t0k3n","p":"a","kind":"ready"})", true);
    const auto& held = std::get<Ready>(received).held;
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, "korimel://executor-status");
    // After ready, the listened event goes out at once while the unlistened one still does not.
    EXPECT_TRUE(bridge.offer({"korimel://executor-status", "3"}));
    EXPECT_FALSE(bridge.offer({"korimel://update", "4"}));

    EXPECT_TRUE(std::holds_alternative<Noted>(message("a", "unlisten", "korimel://executor-status")));
    EXPECT_FALSE(bridge.offer({"korimel://executor-status", "5"}));
    // A listen with no "event" member is refused as kMalformed.
    EXPECT_EQ(std::get<Refusal>(bridge.receive(R"({"t":"t0k3n","p":"a","kind":"listen"})", true)).text, kMalformed);

    // "a" listens to update and then the page reloads. "b" never listens, so an update is not sent
    // to it even once ready: listens do not outlive the reload.
    message("a", "listen", "korimel://update");
    bridge.load_started();
    message("b", "hello", "");
    bridge.receive(R"({"t":"t0k3n","p":"b","kind":"ready"})", true);
    EXPECT_FALSE(bridge.offer({"korimel://update", "6"}));
}

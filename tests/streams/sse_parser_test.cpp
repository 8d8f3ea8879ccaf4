/*
 * Checks the SSE parser by feeding it text in chunks and comparing the frames it collects. The
 * tests cover a table of single inputs, every two-way and byte-by-byte split of one stream, the
 * JSON form of a frame, the limit on a pending line and the limit on data not yet dispatched. The
 * helpers build a fresh parser for each run unless a test passes its own, so state such as the
 * last id carries only across the chunks of one run. Lossy UTF-8 decoding is checked on its own at
 * the end.
 */
#include <gtest/gtest.h>

#include "korimel/sse/parser.hpp"
#include "runtime/utf8.hpp"

using namespace korimel;
using namespace korimel::sse;
using namespace std::string_literals;

namespace {

// What a run of feeds produced: the frames in the order they completed, and the first error, after
// which no further chunk was fed.
struct Fed {
    std::vector<SseFrame> frames;
    std::optional<KorimelError> error;
};

// Feeds the chunks in order to one parser and appends every frame to one vector. It stops at the
// first failing feed, so frames completed before the failure stay in `frames`, as
// LimitIgnoresHowTheTransportSplitTheBytes relies on.
Fed feed_all(SseParser& parser, const std::vector<std::string>& chunks) {
    Fed out;
    for (const auto& chunk : chunks) {
        auto r = parser.feed(chunk, out.frames);
        if (!r) {
            out.error = r.error();
            break;
        }
    }
    return out;
}

// A fresh parser for each call, so no id or partial line leaks from one case into the next.
Fed feed_all(const std::vector<std::string>& chunks) {
    SseParser parser;
    return feed_all(parser, chunks);
}

SseFrame frame(std::optional<std::string> id, std::string event, std::string data) {
    return SseFrame{std::move(id), std::move(event), std::move(data)};
}

}  // namespace

TEST(SseParser, Events) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<SseFrame> frames;
    };
    // The NUL case uses the s suffix so the embedded NUL stays in the string; a plain literal
    // would end at it. In the split-CRLF case, the "\r" at the end of the first chunk must be held
    // until the next chunk shows whether "\n" follows.
    const std::vector<Case> cases = {
        {"data lines join with line feeds, one leading space dropped",
         {"data:a\ndata\ndata:   b\n\n"},
         {frame(std::nullopt, "message", "a\n\n  b")}},
        {"the last id is carried onto later events, the type is not",
         {"id: 7\nevent: step\ndata: x\n\ndata: y\n\n"},
         {frame("7", "step", "x"), frame("7", "message", "y")}},
        {"an empty line without data sends nothing and resets the type",
         {"event: step\n\ndata: z\n\n"},
         {frame(std::nullopt, "message", "z")}},
        {"CRLF ends lines; a carriage return inside a line stays",
         {"data: a\rb\r\nevent: e\r\n\r\n"},
         {frame(std::nullopt, "e", "a\rb")}},
        {"a lone carriage return does not end a line",
         {"data: a\r\rdata: b\n\n"},
         {frame(std::nullopt, "message", "a\r\rdata: b")}},
        {"a comment between data lines does not break the event",
         {"data: a\n: keep-alive\ndata: b\n\n"},
         {frame(std::nullopt, "message", "a\nb")}},
        {"an event split across chunks is dispatched after the second",
         {"data: hel", "lo\n", "\n"},
         {frame(std::nullopt, "message", "hello")}},
        {"a CRLF split between chunks", {"data: a\r", "\n\r", "\n"}, {frame(std::nullopt, "message", "a")}},
        {"an id with NUL is ignored; an empty id gives the empty text",
         {"id: 1\n\ndata: a\n\nid: 2\0x\ndata: b\n\nid\ndata: c\n\n"s},
         {frame("1", "message", "a"), frame("1", "message", "b"), frame("", "message", "c")}},
        {"unknown fields and retry are ignored; names are case-sensitive",
         {"retry: 10\nDATA: no\nfoo: bar\ndata: yes\n\n"},
         {frame(std::nullopt, "message", "yes")}},
        {"a field without a colon has an empty value", {"data\ndata\n\n"}, {frame(std::nullopt, "message", "\n")}},
        {"invalid UTF-8 is replaced",
         {"data: a\xff"
          "b\xe2\x82\n\n"},
         {frame(std::nullopt, "message",
                "a\xef\xbf\xbd"
                "b\xef\xbf\xbd")}},
        {"an unfinished event at the end gives nothing",
         {"data: a\n\ndata: b\n"},
         {frame(std::nullopt, "message", "a")}},
    };
    for (const auto& c : cases) {
        // Labels any failure below with the case name, since all cases share this one test.
        SCOPED_TRACE(c.name);
        auto fed = feed_all(c.chunks);
        EXPECT_FALSE(fed.error);
        EXPECT_EQ(fed.frames, c.frames);
    }
}

// Cuts one stream into two chunks at every position from 1 to size-1, then into single bytes. Each
// cut must give the frames of the whole feed, and the cuts fall inside a CRLF, a comment and a
// two-byte UTF-8 character.
TEST(SseParser, EverySplitGivesTheSameFrames) {
    const std::string text = "id: 3\r\nevent: a\r\ndata: one\r\n: c\r\ndata: two\r\n\r\ndata: \xc3\xa9t\xc3\xa9\n\n";
    auto whole = feed_all({text});
    // Two frames: the CRLF-terminated one with id 3 and type a, and the second one, which keeps id
    // 3 but gets the type message.
    ASSERT_EQ(whole.frames.size(), 2u);
    for (std::size_t i = 1; i < text.size(); ++i) {
        auto split = feed_all({text.substr(0, i), text.substr(i)});
        EXPECT_EQ(split.frames, whole.frames) << "split at " << i;
    }
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    EXPECT_EQ(feed_all(bytes).frames, whole.frames);
}

// Members come out in the order id, event, data. A missing id dumps as null, while an empty id
// dumps as an empty string.
TEST(SseParser, FrameJsonMembersInOrder) {
    EXPECT_EQ(to_json(frame(std::nullopt, "message", "x")).dump(), R"({"id":null,"event":"message","data":"x"})");
    EXPECT_EQ(to_json(frame("", "e", "")).dump(), R"({"id":"","event":"e","data":""})");
}

// The pending length is counted across feeds on the same parser. The first feed leaves exactly
// kLimit bytes with no line feed, and the one byte of the second feed makes it fail.
TEST(SseParser, UnfinishedLineLimit) {
    const auto limit = SseParser::kLimit;
    // Exactly the limit pending is accepted, one byte more is refused.
    {
        SseParser p;
        auto fed = feed_all(p, {std::string(limit, 'x')});
        EXPECT_FALSE(fed.error);
        fed = feed_all(p, {"y"});
        ASSERT_TRUE(fed.error);
        EXPECT_EQ(*fed.error, new_korimel_error(ErrorKind::http, kLineTooLong));
    }
    // The same across many small chunks.
    {
        SseParser p;
        // With kLimit a multiple of 4096, these chunks bring exactly the limit, and the final "z"
        // is the one byte over.
        std::vector<std::string> chunks(limit / 4096, std::string(4096, 'x'));
        chunks.push_back("z");
        auto fed = feed_all(p, chunks);
        ASSERT_TRUE(fed.error);
        EXPECT_EQ(fed.error->message, kLineTooLong);
    }
}

// A line of the allowed length is not refused because its chunk also carried its line feed and
// what follows: the limit bounds what is kept, not what one chunk brings.
TEST(SseParser, LimitIgnoresHowTheTransportSplitTheBytes) {
    // For a limit of 1000, this gives 993 value bytes + 6 + 1 = 1000.
    const std::string value(SseParser::kLimit - 7, 'v');  // "data: " + value + "\r" is the limit
    const std::string event = "data: " + value + "\r\n\r\n";
    // One chunk carries the whole event plus the first 100 bytes of a second copy, far more than
    // kLimit in a single chunk. Only the unfinished 100-byte tail stays pending, so there is no
    // error and one frame.
    auto one = feed_all({event + event.substr(0, 100)});
    EXPECT_FALSE(one.error);
    ASSERT_EQ(one.frames.size(), 1u);
    EXPECT_EQ(one.frames[0].data, value);

    // The same line cut after ten value bytes: the pending part grows across the two feeds to
    // exactly the limit.
    auto two = feed_all({"data: " + value.substr(0, 10), value.substr(10) + "\r\n\r\n"});
    EXPECT_FALSE(two.error);
    EXPECT_EQ(two.frames.size(), 1u);

    // Frames completed before an overlong line in the same chunk are kept.
    auto partial = feed_all({"data: a\n\n" + std::string(SseParser::kLimit + 1, 'x')});
    ASSERT_TRUE(partial.error);
    EXPECT_EQ(partial.frames.size(), 1u);
}

// Short lines that never end their event must not grow memory without bound.
TEST(SseParser, UndispatchedDataLimit) {
    // A parser built with a limit of 64. The data kept for the event not yet dispatched, joining
    // line feeds included, counts against it.
    SseParser small(64);
    std::vector<SseFrame> out;
    ASSERT_TRUE(small.feed("data: " + std::string(30, 'a') + "\ndata: " + std::string(33, 'b') + "\n", out));
    // The empty data line adds only a joining line feed, which takes the kept data one past the
    // limit before any empty line could dispatch it. The failure reports kLineTooLong, as the
    // pending-line limit does.
    auto r = small.feed("data:\n", out);  // 30 + 1 + 33 + 1 = 65 > 64
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kLineTooLong);

    SseParser exact(64);
    // The same 64 bytes (30 + 1 + 33) followed by an empty line: dispatching at exactly the limit
    // succeeds.
    ASSERT_TRUE(exact.feed("data: " + std::string(30, 'a') + "\ndata: " + std::string(33, 'b') + "\n\n", out));
    EXPECT_EQ(out.back().data.size(), 64u);
}

// decode_lossy keeps valid sequences, including a four-byte one, and puts the replacement
// character in place of each invalid part.
TEST(SseParser, LossyDecoding) {
    EXPECT_EQ(utf8::decode_lossy("plain"), "plain");
    EXPECT_EQ(utf8::decode_lossy("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
    // A truncated sequence is one replacement; a stray continuation byte is one each.
    EXPECT_EQ(utf8::decode_lossy("\xf0\x9f\x98"
                                 "a"),
              "\xef\xbf\xbd"
              "a");
    EXPECT_EQ(utf8::decode_lossy("\x80\x80"), "\xef\xbf\xbd\xef\xbf\xbd");
    // Surrogates and overlong forms are invalid.
    EXPECT_EQ(utf8::decode_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(utf8::decode_lossy("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
}

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "shell/bridge/channel.hpp"
#include "shell/bridge/reply.hpp"

using namespace korimel::shell::bridge;
using korimel::commands::Answer;

TEST(BridgeReply, Encoding) {
    nlohmann::ordered_json built;
    built["zeta"] = 1;
    built["alpha"] = {{"y", 2}, {"b", 3}};
    struct Case {
        Answer answer;
        EncodedReply::Kind kind;
        std::string text;
    } cases[] = {
        {Answer::ok(), EncodedReply::Kind::value, R"({"ok":null})"},
        {Answer::ok("Hello"), EncodedReply::Kind::value, R"({"ok":"Hello"})"},
        // members reach the page in the order the command built them, at every level
        {Answer::ok(built), EncodedReply::Kind::value, R"({"ok":{"zeta":1,"alpha":{"y":2,"b":3}}})"},
        {Answer::error(built), EncodedReply::Kind::value, R"({"err":{"zeta":1,"alpha":{"y":2,"b":3}}})"},
        // a KorimelError is sorted by its own serializer, and stays so
        {Answer::error(korimel::new_korimel_error(korimel::ErrorKind::validation, "m")), EncodedReply::Kind::value,
         R"({"err":{"code":null,"details":[],"kind":"validation","message":"m","status":null}})"},
        {Answer::error("too long"), EncodedReply::Kind::value, R"({"err":"too long"})"},
        {Answer::error(nlohmann::ordered_json{{"kind", "x"}}), EncodedReply::Kind::value, R"({"err":{"kind":"x"}})"},
        {Answer::ok(std::string("bad \xFF byte")), EncodedReply::Kind::value, "{\"ok\":\"bad \xEF\xBF\xBD byte\"}"},
        {Answer::reject("Command nope not found"), EncodedReply::Kind::refusal, "Command nope not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto encoded = encode_reply(c.answer);
        EXPECT_EQ(encoded.kind, c.kind);
        EXPECT_EQ(encoded.text, c.text);
    }
}

TEST(BridgeChannel, IdsAreReadFromTheArgumentOnly) {
    EXPECT_EQ(channel_id(nlohmann::json{{"__korimel_channel__", 4}}).value(), 4);
    for (const auto& bad : {nlohmann::json(), nlohmann::json(4), nlohmann::json{{"__korimel_channel__", "4"}},
                            nlohmann::json{{"id", 4}}, nlohmann::json::array({4})}) {
        SCOPED_TRACE(bad.dump());
        auto id = channel_id(bad);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), R"(invalid channel argument: expected {"__korimel_channel__": <id>})");
    }
}

TEST(BridgeChannel, NumbersMessagesAndClosesWithThePage) {
    auto life = std::make_shared<PageLife>();
    life->page_id = "page-a";
    std::vector<ChannelDelivery> carried;
    bool shell_alive = true;
    PageChannel channel(life, 7, [&](ChannelDelivery d) {
        if (!shell_alive) return false;
        carried.push_back(std::move(d));
        return true;
    });

    EXPECT_TRUE(channel.send({{"n", 0}}));
    EXPECT_TRUE(channel.send({{"n", 1}}));
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[0].id, 7);
    EXPECT_EQ(carried[0].seq, 0);
    EXPECT_EQ(carried[1].seq, 1);
    EXPECT_EQ(carried[1].text, R"({"n":1})");
    EXPECT_TRUE(carried[1].page_current());

    // The page dropped the channel: later sends fail without being carried.
    carried[1].page_dropped();
    EXPECT_FALSE(channel.send({{"n", 2}}));
    EXPECT_EQ(carried.size(), 2u);

    // A reload closes a channel, seen at send and where a delivery reaches the page.
    PageChannel reloaded(life, 8, [&](ChannelDelivery d) {
        carried.push_back(std::move(d));
        return true;
    });
    EXPECT_TRUE(reloaded.send(nullptr));
    life->page_id = "page-b";
    EXPECT_FALSE(carried.back().page_current());
    EXPECT_FALSE(reloaded.send(nullptr));

    PageChannel gone(life, 9, [&](ChannelDelivery d) { return shell_alive && (carried.push_back(std::move(d)), true); });
    shell_alive = false;
    EXPECT_FALSE(gone.send(nullptr));
}

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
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

// The shell as the channel sees it: flushes it is asked to run and batches handed to the page,
// each run or taken when the test says.
struct FakeShell {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> flushes;
    std::vector<std::pair<ChannelBatch, std::function<void(bool)>>> batches;
    bool alive = true;

    std::shared_ptr<PageChannel> channel(std::shared_ptr<PageLife> life, std::int64_t id, ChannelBounds bounds = {}) {
        return std::make_shared<PageChannel>(
            std::move(life), id,
            [this](std::chrono::milliseconds delay, std::function<void()> flush) {
                if (!alive) return false;
                flushes.emplace_back(delay, std::move(flush));
                return true;
            },
            [this](ChannelBatch batch, std::function<void(bool)> taken) {
                batches.emplace_back(std::move(batch), std::move(taken));
            },
            bounds);
    }
    // Runs the flushes asked for so far, as the main thread would at their time.
    void run_flushes() {
        for (auto pending = std::exchange(flushes, {}); auto& [delay, flush] : pending) flush();
    }
};

TEST(BridgeChannel, NumbersMessagesAndClosesWithThePage) {
    auto life = std::make_shared<PageLife>();
    life->page_id = "page-a";
    FakeShell shell;
    auto channel = shell.channel(life, 7);

    EXPECT_TRUE(channel->send({{"n", 0}}));
    EXPECT_TRUE(channel->send({{"n", 1}}));
    ASSERT_EQ(shell.flushes.size(), 1u);  // one flush for what gathers before it runs
    shell.run_flushes();
    ASSERT_EQ(shell.batches.size(), 1u);
    EXPECT_EQ(shell.batches[0].first.id, 7);
    EXPECT_EQ(shell.batches[0].first.first_seq, 0);
    EXPECT_EQ(shell.batches[0].first.texts, (std::vector<std::string>{R"({"n":0})", R"({"n":1})"}));
    shell.batches[0].second(true);
    EXPECT_TRUE(channel->send({{"n", 2}}));
    shell.run_flushes();
    ASSERT_EQ(shell.batches.size(), 2u);
    EXPECT_EQ(shell.batches[1].first.first_seq, 2);

    // The page dropped the channel: later sends fail without being carried.
    shell.batches[1].second(false);
    EXPECT_FALSE(channel->send({{"n", 3}}));
    EXPECT_TRUE(shell.flushes.empty());

    // A reload closes a channel, seen at send and where a batch would be handed over.
    auto reloaded = shell.channel(life, 8);
    EXPECT_TRUE(reloaded->send(nullptr));
    life->page_id = "page-b";
    shell.run_flushes();
    EXPECT_EQ(shell.batches.size(), 2u);
    EXPECT_FALSE(reloaded->send(nullptr));

    auto gone = shell.channel(life, 9);
    shell.alive = false;
    EXPECT_FALSE(gone->send(nullptr));
}

// A burst reaches the page in a few batches, in order; a sender learns when to hold and when
// to go on, and when all it sent has arrived.
TEST(BridgeChannel, BatchesABurstAndCountsWhatWaits) {
    auto life = std::make_shared<PageLife>();
    FakeShell shell;
    const ChannelBounds bounds{.high_messages = 100,
                               .high_bytes = 1 << 20,
                               .low_messages = 20,
                               .low_bytes = 1 << 20,
                               .batch_messages = 40,
                               .batch_bytes = 1 << 20};
    auto channel = shell.channel(life, 1, bounds);
    bool room = false, drained = false;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(channel->send({{"n", i}}));
    EXPECT_TRUE(channel->crowded());
    channel->on_room([&] { room = true; });
    channel->on_drained([&] { drained = true; });
    // One batch a frame, each flush asking for the next one a frame later.
    shell.run_flushes();
    ASSERT_EQ(shell.flushes.size(), 1u);
    EXPECT_EQ(shell.flushes[0].first, kFrameInterval);
    shell.run_flushes();
    shell.run_flushes();
    EXPECT_TRUE(shell.flushes.empty());
    ASSERT_EQ(shell.batches.size(), 3u);  // 40, 40, 20
    std::vector<int> seen;
    for (auto& [batch, taken] : shell.batches)
        for (std::size_t i = 0; i < batch.texts.size(); ++i) {
            EXPECT_EQ(batch.first_seq + static_cast<std::int64_t>(i), static_cast<std::int64_t>(seen.size()));
            seen.push_back(nlohmann::json::parse(batch.texts[i])["n"].get<int>());
        }
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected);
    // What was handed over but not yet taken still counts.
    EXPECT_TRUE(channel->crowded());
    shell.batches[0].second(true);
    EXPECT_FALSE(room);  // 60 still wait
    shell.batches[1].second(true);
    EXPECT_TRUE(room);
    EXPECT_FALSE(drained);
    shell.batches[2].second(true);
    EXPECT_TRUE(drained);
}

// A page that took all it was handed while a whole batch waits gets that batch at once; one that
// is still at a batch gets the next a frame after the last, as does a batch that is not whole.
TEST(BridgeChannel, APageThatKeepsUpGetsWholeBatchesAtOnce) {
    auto life = std::make_shared<PageLife>();
    FakeShell shell;
    const ChannelBounds bounds{.high_messages = 1000,
                               .high_bytes = 1 << 20,
                               .low_messages = 500,
                               .low_bytes = 1 << 20,
                               .batch_messages = 10,
                               .batch_bytes = 1 << 20};
    auto channel = shell.channel(life, 1, bounds);
    for (int i = 0; i < 35; ++i) ASSERT_TRUE(channel->send({{"n", i}}));
    const auto take = [&](std::size_t i) {
        auto taken = shell.batches[i].second;  // taking may hand over the next batch
        taken(true);
    };
    shell.run_flushes();
    ASSERT_EQ(shell.batches.size(), 1u);
    ASSERT_EQ(shell.flushes.size(), 1u);  // the next frame's

    take(0);
    ASSERT_EQ(shell.batches.size(), 2u);
    EXPECT_EQ(shell.batches[1].first.first_seq, 10);
    EXPECT_EQ(shell.flushes.size(), 1u);  // still the one frame's flush

    // That frame comes while the page is still at the early batch: the next waits for its own
    // (checked when the machine did not stall the test for a frame meanwhile).
    const auto early_at = std::chrono::steady_clock::now();
    shell.run_flushes();
    if (std::chrono::steady_clock::now() - early_at >= kFrameInterval) return;
    EXPECT_EQ(shell.batches.size(), 2u);
    ASSERT_EQ(shell.flushes.size(), 1u);
    EXPECT_GT(shell.flushes[0].first.count(), 0);
    EXPECT_LE(shell.flushes[0].first, kFrameInterval);
    take(1);
    ASSERT_EQ(shell.batches.size(), 3u);
    EXPECT_EQ(shell.batches[2].first.first_seq, 20);
    // Five wait: not a whole batch, so they go with the frame.
    take(2);
    EXPECT_EQ(shell.batches.size(), 3u);
    shell.run_flushes();
    ASSERT_EQ(shell.batches.size(), 4u);
    EXPECT_EQ(shell.batches[3].first.first_seq, 30);
    EXPECT_EQ(shell.batches[3].first.texts.size(), 5u);
}

// The relay of log records to the main page: nothing is kept while the page does not listen, a
// burst costs one scheduled take, a full queue drops, and the payload carries the log lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "shell/bridge/log_relay.hpp"

using namespace korimel::shell::bridge;

namespace {

spdlog::details::log_msg record(spdlog::level::level_enum level, std::string_view text) {
    return spdlog::details::log_msg("korimel_lib::korimel::auth", level, text);
}

}  // namespace

TEST(LogRelay, KeepsRecordsOnlyWhileThePageListensAndDropsPastTheBound) {
    int scheduled = 0;
    LogRelay relay([&] { ++scheduled; });

    relay.log(record(spdlog::level::info, "before the page listens"));
    EXPECT_EQ(relay.take(), std::nullopt);
    EXPECT_EQ(scheduled, 0);

    relay.set_reading(true);
    relay.log(record(spdlog::level::debug, "below info"));
    for (std::size_t i = 0; i < kMaxQueuedRecords + 5; ++i) relay.log(record(spdlog::level::info, "burst"));
    EXPECT_EQ(scheduled, 1);
    auto payload = relay.take();
    ASSERT_TRUE(payload);
    auto records = nlohmann::json::parse(*payload);
    EXPECT_EQ(records.size(), kMaxQueuedRecords);

    // The next record asks for a take of its own; a page that stops listening drops it.
    relay.log(record(spdlog::level::warn, "waits"));
    EXPECT_EQ(scheduled, 2);
    relay.set_reading(false);
    EXPECT_EQ(relay.take(), std::nullopt);
}

TEST(LogRelay, EachRecordIsItsLogLineWithItsLevel) {
    LogRelay relay([] {});
    relay.set_reading(true);
    relay.log(record(spdlog::level::warn, "Access token renewal failed: Network\nforged"));
    relay.log(record(spdlog::level::err, "broken"));
    auto records = nlohmann::json::parse(relay.take().value());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["level"], "WARN");
    EXPECT_TRUE(std::regex_match(
        records[0]["line"].get<std::string>(),
        std::regex(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[korimel_lib::korimel::auth\]\[WARN\] )"
                   R"(Access token renewal failed: Network\\nforged)")))
        << records[0]["line"];
    EXPECT_EQ(records[1]["level"], "ERROR");
}

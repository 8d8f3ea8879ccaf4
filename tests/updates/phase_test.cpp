/*
 * Checks what the page and the download loop rely on: the JSON each update phase becomes, semantic
 * version precedence and parsing, and the throttle that limits how often download progress is
 * published. The throttle counts bytes as they arrive and reports whether a new step was crossed:
 * a whole per cent of a known total, or a 512 KiB block when the total is missing or zero.
 */
#include <gtest/gtest.h>

#include <limits>

#include "korimel/updates/phase.hpp"
#include "korimel/updates/progress.hpp"
#include "korimel/updates/version.hpp"

using namespace korimel::updates;

// Members come in a fixed order; byte counts are written as doubles, so 1048576 becomes 1048576.0,
// a missing total becomes null, a zero total stays 0.0, and NaN or infinity become null rather
// than invalid JSON.
TEST(UpdatePhaseJson, EveryFormWithItsMembersInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        UpdatePhase phase;
        const char* json;
    } cases[] = {
        {phase::Idle{}, R"({"phase":"idle"})"},
        {phase::Checking{}, R"({"phase":"checking"})"},
        {phase::Downloading{"1.2.0", 1048576, 10485760},
         R"({"phase":"downloading","version":"1.2.0","downloaded":1048576.0,"total":10485760.0})"},
        {phase::Downloading{"1.2.0", 0, std::nullopt},
         R"({"phase":"downloading","version":"1.2.0","downloaded":0.0,"total":null})"},
        {phase::Downloading{"1.2.0", 524288, 0},
         R"({"phase":"downloading","version":"1.2.0","downloaded":524288.0,"total":0.0})"},
        {phase::Downloading{"1.2.0", nan, inf},
         R"({"phase":"downloading","version":"1.2.0","downloaded":null,"total":null})"},
        {phase::Ready{"1.2.0"}, R"({"phase":"ready","version":"1.2.0"})"},
        {phase::Installing{"1.2.0"}, R"({"phase":"installing","version":"1.2.0"})"},
        {phase::Failed{UpdateStep::install, UpdateFailure::signature},
         R"({"phase":"failed","step":"install","reason":"signature"})"},
        {phase::Failed{UpdateStep::download, UpdateFailure::unavailable},
         R"({"phase":"failed","step":"download","reason":"unavailable"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(c.phase).dump(), c.json);
}

// A leading v is accepted, build metadata is ignored, a pre-release sorts below its release,
// numeric identifiers compare as numbers (beta.2 before beta.11), text compares lexically (rc
// after beta), a number sorts below text, and a shorter pre-release list sorts first.
TEST(SemanticVersion, PrecedenceTable) {
    // -1: left is older, 0: same precedence, 1: left is newer.
    const struct {
        const char* left;
        const char* right;
        int order;
    } cases[] = {
        {"1.2.0", "1.1.9", 1},
        {"1.10.0", "1.9.0", 1},
        {"2.0.0", "1.99.99", 1},
        {"1.2.0", "1.2.0", 0},
        {"v1.2.0", "1.2.0", 0},
        {"1.2.0+build.7", "1.2.0", 0},
        {"1.2.0-beta.1", "1.2.0", -1},
        {"1.2.0-alpha", "1.2.0-alpha.1", -1},
        {"1.2.0-alpha.1", "1.2.0-alpha.beta", -1},
        {"1.2.0-beta.2", "1.2.0-beta.11", -1},
        {"1.2.0-rc.1", "1.2.0-beta.11", 1},
        {"1.1.0", "1.2.0-alpha", -1},
    };
    for (const auto& c : cases) {
        auto l = parse_semantic_version(c.left), r = parse_semantic_version(c.right);
        ASSERT_TRUE(l && r) << c.left << " " << c.right;
        const auto order = *l <=> *r;
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.left << " vs " << c.right;
    }
    // Refused: fewer or more than three parts, a leading zero in a number, an empty or trailing
    // pre-release or build part, non-numeric parts, and plain words.
    for (const char* bad :
         {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-beta..1", "1.2.3-01", "1.2.x", "1.2.3+", "latest"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

// 10,000,000 bytes arrive in 611 chunks of at most 16,384 bytes; one per cent is 100,000 bytes,
// larger than any chunk, so each per cent is crossed by a separate call and exactly 100
// publications result.
TEST(ProgressThrottle, KnownTotalPublishesOncePerWholePercent) {
    ProgressThrottle progress;
    const std::uint64_t total = 10'000'000;
    int published = 0;
    for (std::uint64_t sent = 0; sent < total; sent += 16'384)
        published += progress.add(std::min<std::uint64_t>(16'384, total - sent), total);
    EXPECT_EQ(published, 100);
    EXPECT_EQ(progress.downloaded(), total);

    ProgressThrottle small;
    // 99,999 bytes is one short of 100,000, one per cent of the total; the next byte reaches it,
    // and a further byte stays in the same per cent.
    EXPECT_FALSE(small.add(99'999, total)) << "below one per cent: nothing yet";
    EXPECT_TRUE(small.add(1, total));
    EXPECT_FALSE(small.add(1, total));
}

TEST(ProgressThrottle, UnknownOrZeroTotalPublishesPer512KiBBlock) {
    for (std::optional<std::uint64_t> total : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}}) {
        ProgressThrottle progress;
        EXPECT_FALSE(progress.add(524'287, total));
        EXPECT_TRUE(progress.add(1, total));
        EXPECT_FALSE(progress.add(524'287, total));
        // The running count goes from 1,048,575 to 2,621,438, past the block edges at 1,048,576,
        // 1,572,864 and 2,097,152, yet publishes once; one more byte still falls short of
        // 2,621,440.
        EXPECT_TRUE(progress.add(3 * 524'288 - 1, total)) << "one publication for several blocks at once";
        EXPECT_FALSE(progress.add(1, total));
    }
}

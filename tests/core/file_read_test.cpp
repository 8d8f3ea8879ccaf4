// The one reader of files: what it answers for each kind of thing at a path, links and bounds.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_read.hpp"
#include "support/hostile_files.hpp"
#include "workspaces/fixture.hpp"

using namespace korimel::platform;
using korimel::testing::TempDir;
namespace fs = std::filesystem;

// One case per kind of path: a bound of 10 accepts the ten-byte file and 9 refuses it, so the
// bound is inclusive. Links resolve under follow and are unreadable under refuse, a dangling link
// followed is missing, and a path through a regular file ("ten/below") is missing too.
TEST(FileRead, KindsLinksAndBounds) {
    TempDir dir;
    std::ofstream(dir / "ten") << "0123456789";
    std::ofstream(dir / "empty");
    fs::create_symlink(dir / "ten", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    using K = FileReadError::Kind;
    struct Case {
        const char* name;
        std::uint64_t bound;
        Links links;
        std::variant<std::string, K> answer;
    } cases[] = {
        {"ten", 10, Links::refuse, std::string("0123456789")},
        {"ten", 9, Links::refuse, K::too_large},
        {"empty", 0, Links::refuse, std::string()},
        {"link", 10, Links::follow, std::string("0123456789")},
        {"link", 10, Links::refuse, K::unreadable},
        {"dangling", 10, Links::follow, K::missing},
        {"dangling", 10, Links::refuse, K::unreadable},
        {"none", 10, Links::follow, K::missing},
        {"ten/below", 10, Links::follow, K::missing},
    };
    for (const auto& c : cases) {
        // Labels each failure with the case's path and bound.
        SCOPED_TRACE(::testing::Message() << c.name << " within " << c.bound);
        auto read = read_regular_file(dir / c.name, c.bound, c.links);
        // A string in the case means the read must succeed with exactly that text; a kind means it
        // must fail with that kind.
        if (const auto* text = std::get_if<std::string>(&c.answer)) {
            ASSERT_TRUE(read) << read.error().reason();
            EXPECT_EQ(*read, *text);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind, std::get<K>(c.answer));
        }
    }
    // A refused link's reason keeps the system's message and error number.
    EXPECT_EQ(read_regular_file(dir / "link", 10, Links::refuse).error().reason(),
              "Too many levels of symbolic links (os error 40)");

    // Devices and FIFOs are refused when followed as well, without waiting for a writer.
    for (const auto& h : korimel::testing::hostile_files()) {
        SCOPED_TRACE(h.label);
        const auto path = dir / "odd";
        korimel::testing::make_hostile(path, h.kind);
        auto read =
            korimel::testing::answer_within([&] { return read_regular_file(path, 1 << 20, Links::follow); }, {path});
        ASSERT_TRUE(read) << "the read did not come back";
        // The outer result being present means the read came back; the read itself must have
        // failed with not_regular.
        ASSERT_FALSE(*read);
        EXPECT_EQ(read->error().kind, K::not_regular);
        fs::remove_all(path);
    }
}

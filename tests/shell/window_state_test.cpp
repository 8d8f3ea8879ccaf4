/*
 * Tests the window-state file: a write and read round trip that keeps all of main's fields and
 * leaves the quick-pane entry out, reads of a missing, damaged or partly valid file, a write that
 * cannot reach its folder, and reads that must return an error promptly whenever the path holds
 * anything but a small regular file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/window_state.hpp"
#include "support/hostile_files.hpp"

using namespace korimel::shell;
namespace fs = std::filesystem;

namespace {
// Named from gtest's random seed and the test's name so each test gets its own folder, removed
// with its contents when the test ends.
struct TempDir {
    fs::path path =
        fs::temp_directory_path() / ("korimel-ws-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};
}  // namespace

TEST(WindowStateFile, RoundTripKeepsEveryFlagAndLeavesThePanelOut) {
    TempDir dir;
    auto file = dir.path / ".window-state.json";
    WindowStates states;
    states["main"] = {.width = 1200,
                      .height = 800,
                      .x = 10,
                      .y = -20,
                      .maximized = true,
                      .visible = true,
                      .decorated = false,
                      .fullscreen = true};
    // Saved here but not expected back: the read below holds one entry, main.
    states["quick-pane"] = {.width = 500, .height = 72};
    ASSERT_TRUE(write_window_states(file, states));
    auto read = read_window_states(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 1u);
    EXPECT_EQ(read->at("main"), states["main"]);
    // The write's temporary sibling does not outlast the write.
    EXPECT_FALSE(fs::exists(dir.path / ".window-state.json.tmp"));
}

TEST(WindowStateFile, MissingDamagedAndPartialFiles) {
    TempDir dir;
    auto file = dir.path / ".window-state.json";
    // A missing file is not an error; it reads as an empty map.
    auto missing = read_window_states(file);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());

    std::ofstream(file) << "{not json";
    EXPECT_FALSE(read_window_states(file));

    // Entries are filtered one by one: quick-pane and the zero-width entry are dropped while main
    // survives, and main's visible flag reads true though the file omits it.
    std::ofstream(file, std::ios::trunc)
        << R"({"main":{"width":1100,"height":750},"quick-pane":{"width":5,"height":5},"broken":{"width":0,"height":1}})";
    auto partial = read_window_states(file);
    ASSERT_TRUE(partial);
    ASSERT_EQ(partial->size(), 1u);
    EXPECT_EQ(partial->at("main").width, 1100);
    EXPECT_TRUE(partial->at("main").visible);
}

TEST(WindowStateFile, UnwritableFolderIsAnError) {
    EXPECT_FALSE(write_window_states("/proc/korimel-no/.window-state.json", {{"main", {.width = 1, .height = 1}}}));
}

// The file is read at every start and before every save: whatever lies in its place (or a file
// past the bound) is an error the shell starts afresh from, answered at once.
TEST(WindowStateFile, AnythingButASmallFileOfOurOwnIsAnError) {
    TempDir dir;
    const auto file = dir.path / ".window-state.json";
    auto check = [&](const char* label) {
        SCOPED_TRACE(label);
        // answer_within bounds the read so a read that never returns fails the test instead of
        // hanging it; the outer result says the read came back, the inner one that it refused.
        auto read = korimel::testing::answer_within([&] { return read_window_states(file); }, {file});
        ASSERT_TRUE(read) << "the read did not come back";
        EXPECT_FALSE(*read);
        fs::remove_all(file);
    };
    for (const auto& c : korimel::testing::hostile_files()) {
        korimel::testing::make_hostile(file, c.kind);
        check(c.label);
    }
    std::ofstream(dir.path / "elsewhere.json") << R"({"main":{"width":100,"height":100}})";
    // A link is refused even when its target holds valid state.
    fs::create_symlink(dir.path / "elsewhere.json", file);
    check("a link to a state file");
    // Valid JSON followed by kWindowStateMaxBytes spaces lies past the bound whatever its content.
    std::ofstream(file) << R"({"main":{"width":100,"height":100}})" << std::string(kWindowStateMaxBytes, ' ');
    check("past the bound");
}

/*
 * Tests emergency recovery files: which names are allowed, the JSON form of each error, the size
 * and nesting limits on both save and load, the seven-day clean-up, and overlapping saves under
 * one name. The fixture runs the save, load and clean-up command bodies against a temporary data
 * folder, whose recovery subfolder a command creates when needed. The touch helper writes a file
 * with a chosen modification time, so clean-up can be checked against a fixed "now". The
 * hostile-file and tear tests call the loader through a time bound, or call the save helper
 * directly from several threads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "fakes.hpp"
#include "korimel/recovery/recovery.hpp"
#include "platform/services.hpp"
#include "runtime/json.hpp"
#include "support/hostile_files.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using namespace korimel::commands;

namespace {

struct RecoveryTest : ::testing::Test {
    fakes::TempDir tmp;
    std::filesystem::path data = tmp.path / "data";
    std::filesystem::path folder = data / "recovery";
    std::shared_ptr<fakes::App> app = std::make_shared<fakes::App>(data);
    runtime::Runtime rt{1, 1};
    Context ctx{app, std::make_shared<platform::Services>(), nullptr, &rt, "main"};

    Answer save(std::string name, nlohmann::json value) {
        return fakes::run(rt,
                          korimel::testing::async_body("save_emergency_data")(
                              ctx, Args(nlohmann::json{{"filename", std::move(name)}, {"data", std::move(value)}})));
    }
    Answer load(std::string name) {
        return fakes::run(rt, korimel::testing::async_body("load_emergency_data")(
                                  ctx, Args(nlohmann::json{{"filename", std::move(name)}})));
    }
    // Sets both the access and modification times to mtime seconds. A failed ASSERT returns from
    // this helper only.
    void touch(const std::string& name, std::int64_t mtime) {
        std::filesystem::create_directories(folder);
        fakes::write_file(folder / name, "{}");
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
    }
};

constexpr const char* kInvalid =
    "Invalid filename: only alphanumeric characters, dashes, underscores, and dots allowed";

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

// Names of up to 100 characters made of letters, digits, dashes and underscores are allowed, with
// at most one dot. The dot may not come first or last, and what follows it must be letters and
// digits only. Length is counted in characters, not bytes: 100 copies of a two-byte é are 200
// bytes but pass the length check and fail only the character rule, while 101 copies are too long.
TEST(RecoveryNames, AcceptAndRefuse) {
    for (const std::string& ok :
         std::vector<std::string>{"notes", "notes_1", "chat-7.rev2", "x.json", "A", "_", "-x", repeat("a", 100)})
        EXPECT_EQ(validate_recovery_filename(ok), std::nullopt) << ok;
    struct Case {
        std::string name;
        std::string refusal;
    };
    const Case refused[] = {
        {"", "Filename cannot be empty"},
        {repeat("a", 101), "Filename too long (max 100 characters)"},
        {repeat("\xC3\xA9", 101), "Filename too long (max 100 characters)"},
        {repeat("\xC3\xA9", 100), kInvalid},
        {"notes.", kInvalid},
        {".notes", kInvalid},
        {"a.b.c", kInvalid},
        {"a b", kInvalid},
        {"a/b", kInvalid},
        {"../x", kInvalid},
        {"x.rev_2", kInvalid},
        {"x.a-b", kInvalid},
        {"caf\xC3\xA9", kInvalid},
        {"a\nb", kInvalid},
    };
    for (const auto& c : refused) EXPECT_EQ(validate_recovery_filename(c.name), c.refusal) << c.name;
}

// The type tag always comes first. DataTooLarge carries the limit, 10485760 bytes.
TEST(RecoveryErrors, JsonFormsKeepTheTagFirst) {
    EXPECT_EQ(to_json(RecoveryError::not_found()).dump(), R"({"type":"FileNotFound"})");
    EXPECT_EQ(to_json(RecoveryError::validation("v")).dump(), R"({"type":"ValidationError","message":"v"})");
    EXPECT_EQ(to_json(RecoveryError::too_large()).dump(), R"({"type":"DataTooLarge","max_bytes":10485760})");
    EXPECT_EQ(to_json(RecoveryError::io("i")).dump(), R"({"type":"IoError","message":"i"})");
    EXPECT_EQ(to_json(RecoveryError::parse("p")).dump(), R"({"type":"ParseError","message":"p"})");
}

// Keys are sorted at every depth, including inside arrays, and the text is written pretty-printed
// with two-space indentation. ".json" is always appended, so "x.json" is saved as x.json.json.
TEST_F(RecoveryTest, SavedValuesHaveSortedKeysAtEveryDepth) {
    auto value = nlohmann::json::parse(R"({"b":{"d":[{"z":1,"y":null}],"c":"t"},"a":1.5})");
    ASSERT_EQ(save("notes.rev2", value).kind, Answer::Kind::ok);
    EXPECT_EQ(fakes::read_file(folder / "notes.rev2.json"),
              "{\n  \"a\": 1.5,\n  \"b\": {\n    \"c\": \"t\",\n    \"d\": [\n      {\n        \"y\": null,\n"
              "        \"z\": 1\n      }\n    ]\n  }\n}");
    EXPECT_FALSE(std::filesystem::exists(folder / "notes.rev2.tmp"));
    auto loaded = load("notes.rev2");
    ASSERT_EQ(loaded.kind, Answer::Kind::ok);
    EXPECT_EQ(loaded.value.dump(), R"({"a":1.5,"b":{"c":"t","d":[{"y":null,"z":1}]}})");
    ASSERT_EQ(save("x.json", 1).kind, Answer::Kind::ok);
    EXPECT_TRUE(std::filesystem::exists(folder / "x.json.json"));
}

// The limit counts the pretty text. A string of max − 2 characters plus its two quotes is exactly
// max bytes and is kept, while max − 1 characters make max + 1 bytes and are refused without
// leaving a final or temporary file.
TEST_F(RecoveryTest, SizeLimitAppliesToThePrettyText) {
    // A text value is written with its two quotes.
    ASSERT_EQ(save("big", std::string(kRecoveryMaxBytes - 2, 'a')).kind, Answer::Kind::ok);
    EXPECT_EQ(std::filesystem::file_size(folder / "big.json"), kRecoveryMaxBytes);
    auto answer = save("big2", std::string(kRecoveryMaxBytes - 1, 'a'));
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.value.dump(), R"({"type":"DataTooLarge","max_bytes":10485760})");
    EXPECT_FALSE(std::filesystem::exists(folder / "big2.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "big2.tmp"));
    // Compactly under the limit, pretty-printed over it.
    nlohmann::json nested = 1;
    // 2500 nested arrays take about 5001 bytes compactly. Pretty-printed, the two-space indent on
    // each opening and closing line adds up to about 12.5 million bytes, over the limit.
    for (int depth = 0; depth < 2500; ++depth) nested = nlohmann::json::array({std::move(nested)});
    ASSERT_LT(nested.dump().size(), 10000u);
    EXPECT_EQ(save("nested", nested).value["type"], "DataTooLarge");
}

// A missing file is FileNotFound and is logged with its quoted path. Names are checked on load as
// well as on save, broken JSON is a ParseError, and invalid UTF-8 is an IoError.
TEST_F(RecoveryTest, LoadRefusalsAndMissingFiles) {
    fakes::LogRecord log;
    EXPECT_EQ(load("never").value.dump(), R"({"type":"FileNotFound"})");
    EXPECT_TRUE(log.has("[info] Recovery file not found: \"" + (folder / "never.json").string() + "\""));
    EXPECT_EQ(load("a/b").value.dump(), std::string(R"({"type":"ValidationError","message":")") + kInvalid + "\"}");
    EXPECT_EQ(save("", 1).value.dump(), R"({"type":"ValidationError","message":"Filename cannot be empty"})");
    fakes::write_file(folder / "broken.json", "{not json");
    auto answer = load("broken");
    EXPECT_EQ(answer.value["type"], "ParseError");
    EXPECT_FALSE(answer.value["message"].get<std::string>().empty());
    fakes::write_file(folder / "bad.json", "\"\xff\"");
    EXPECT_EQ(load("bad").value["type"], "IoError");
}

// The limit a save keeps holds for a load too, checked before the file is read; anything but a
// regular file of our own is an I/O error at once.
TEST_F(RecoveryTest, LoadReadsOnlyRegularFilesWithinTheLimit) {
    std::filesystem::create_directories(folder);
    // Exactly kRecoveryMaxBytes on disk loads. One appended newline makes it DataTooLarge, and
    // because the size is checked before reading, nothing is parsed.
    fakes::write_file(folder / "grown.json", '"' + std::string(kRecoveryMaxBytes - 2, 'a') + '"');
    auto at_limit = load("grown");
    ASSERT_EQ(at_limit.kind, Answer::Kind::ok);
    EXPECT_EQ(at_limit.value.get_ref<const std::string&>().size(), kRecoveryMaxBytes - 2);
    std::ofstream(folder / "grown.json", std::ios::app) << '\n';
    EXPECT_EQ(load("grown").value.dump(), R"({"type":"DataTooLarge","max_bytes":10485760})");

    fakes::write_file(data / "elsewhere.json", "{}");
    std::filesystem::create_symlink(data / "elsewhere.json", folder / "linked.json");
    // A link is refused even when its target is a valid file.
    EXPECT_EQ(load("linked").value["type"], "IoError");
    for (const auto& c : korimel::testing::hostile_files()) {
        SCOPED_TRACE(c.label);
        const auto file = folder / "odd.json";
        korimel::testing::make_hostile(file, c.kind);
        // The time bound catches entries that could block a read. Each must come back as an
        // IoError.
        auto answer = korimel::testing::answer_within([&] { return load("odd"); }, {file});
        ASSERT_TRUE(answer) << "the load did not come back";
        EXPECT_EQ(answer->value["type"], "IoError");
        std::filesystem::remove_all(file);
    }
}

// Nesting of exactly kRecoveryMaxNesting loads, and one level more is a ParseError. 200000 levels
// are refused the same way.
TEST_F(RecoveryTest, DeepNestingIsRefusedAsUnparsableAndTheLimitItselfLoads) {
    const std::size_t limit = kRecoveryMaxNesting;
    std::filesystem::create_directories(folder);
    fakes::write_file(folder / "deep.json", repeat("[", 200'000) + repeat("]", 200'000));
    auto deep = load("deep");
    EXPECT_EQ(deep.value["type"], "ParseError");
    EXPECT_FALSE(deep.value["message"].get<std::string>().empty());

    // limit objects around one array gives a depth of limit + 1.
    fakes::write_file(folder / "over.json", repeat("{\"k\":", limit) + "[1]" + repeat("}", limit));
    EXPECT_EQ(load("over").value["type"], "ParseError");

    // Brackets inside strings, escaped quotes among them, are text and nest nothing.
    const std::string text = "\"[[\\\"{{\"";
    // limit − 1 plus one more array gives a depth of exactly limit, around a string whose brackets
    // and escaped quote must not be counted.
    fakes::write_file(folder / "edge.json", repeat("[", limit - 1) + "[" + text + "]" + repeat("]", limit - 1));
    auto edge = load("edge");
    ASSERT_TRUE(edge.value.is_array()) << edge.value.dump();
    const auto* innermost = &edge.value;
    // Walking limit − 1 levels down reaches the innermost array holding the string.
    for (std::size_t depth = 1; depth < limit; ++depth) innermost = &(*innermost)[0];
    EXPECT_EQ(*innermost, nlohmann::ordered_json::array({"[[\"{{"}));
}

// Each array or object adds one level. A bare scalar has depth 0, siblings take the maximum rather
// than the sum, and brackets inside strings do not count.
TEST(JsonNesting, CountsArraysAndObjectsOutsideStrings) {
    const struct {
        std::string_view text;
        std::size_t max_depth;
        bool within;
    } cases[] = {
        {"1", 0, true},
        {"[]", 0, false},
        {"[]", 1, true},
        {R"({"a":[{"b":[]}]})", 3, false},
        {R"({"a":[{"b":[]}]})", 4, true},
        {"[[],[],[]]", 2, true},            // siblings do not add up
        {R"(["[[[[", "\"[[["])", 1, true},  // brackets and escaped quotes in strings
        {R"(["\\", [[]]])", 2, false},      // an escaped backslash ends before the quote
    };
    for (const auto& c : cases) EXPECT_EQ(json::json_nesting_within(c.text, c.max_depth), c.within) << c.text;
}

// 604800 seconds is seven days. A file exactly at the cut-off is kept and only strictly older ones
// are removed. Only names with a non-empty stem and a lowercase ".json" suffix are removed, and
// subfolders are not entered, so 2 files go.
TEST_F(RecoveryTest, CleanupRemovesOnlyJsonFilesOlderThanSevenDays) {
    const std::int64_t now = 1'800'000'000;
    touch("exactly.json", now - 604800);
    touch("older.json", now - 604801);
    touch("ancient.json", 0);
    touch("fresh.json", now);
    touch("CAPS.JSON", 0);
    touch("left.tmp", 0);
    touch(".json", 0);
    std::filesystem::create_directories(folder / "sub.d");
    touch("sub.d/deep.json", 0);
    fakes::LogRecord log;
    auto removed = remove_old_recovery_files(folder, now);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2u);
    for (auto kept : {"exactly.json", "fresh.json", "CAPS.JSON", "left.tmp", ".json", "sub.d/deep.json"})
        EXPECT_TRUE(std::filesystem::exists(folder / kept)) << kept;
    EXPECT_FALSE(std::filesystem::exists(folder / "older.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "ancient.json"));
    EXPECT_TRUE(log.has("[info] Cleanup complete. Removed 2 old recovery files"));
}

// An unsigned cut-off taken near the epoch wrapped around to the far future and every file
// counted as old.
TEST_F(RecoveryTest, CleanupNearTheEpochRemovesNothingYoung) {
    touch("a.json", 0);
    touch("b.json", 500);
    auto removed = remove_old_recovery_files(folder, 1000);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 0u);
    EXPECT_TRUE(std::filesystem::exists(folder / "a.json"));
    EXPECT_TRUE(std::filesystem::exists(folder / "b.json"));
}

// Clean-up on a folder that does not exist yet creates it and answers 0.
TEST_F(RecoveryTest, CleanupCommandOnAFreshFolder) {
    fakes::LogRecord log;
    auto answer = fakes::run(rt, korimel::testing::async_body("cleanup_old_recovery_files")(ctx, Args()));
    ASSERT_EQ(answer.kind, Answer::Kind::ok);
    EXPECT_EQ(answer.value, 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(log.has("Cleanup complete. Removed 0 old recovery files"));
}

// A missing data folder and a recovery folder that cannot be created (under a regular file) are
// both IoErrors with their own message prefixes.
TEST_F(RecoveryTest, NoDataFolderIsAnIoError) {
    ctx.app = std::make_shared<fakes::App>(std::nullopt);
    auto answer = save("notes", 1);
    EXPECT_EQ(answer.value["type"], "IoError");
    EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with("Failed to get app data directory: "));
    fakes::write_file(tmp.path / "file", "");
    ctx.app = std::make_shared<fakes::App>(tmp.path / "file");
    answer = load("notes");
    EXPECT_TRUE(answer.value["message"].get<std::string>().starts_with("Failed to create recovery directory: "));
}

// Two saves under one name shared one temporary file without a lock.
TEST_F(RecoveryTest, OverlappingSavesUnderOneNameNeverTear) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> contents;
    // recovery_content gives the exact file text for each value, so the reader can compare whole
    // files byte-for-byte.
    for (int i = 0; i < 4; ++i) contents.push_back(*recovery_content(std::string(200000 + 50000 * i, 'a' + i)));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            auto text = fakes::read_file(folder / "same.json");
            // An empty read means the file is not there yet. Any other text that is not one of the
            // four contents counts as torn.
            if (!text.empty() && std::find(contents.begin(), contents.end(), text) == contents.end()) ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (const auto& c : contents)
        writers.emplace_back([&, c] {
            // Four threads each save under the same name 15 times through save_recovery_file
            // directly.
            for (int n = 0; n < 15; ++n) ASSERT_TRUE(save_recovery_file(folder, "same", c));
        });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

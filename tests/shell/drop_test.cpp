/*
 * Tests that a file drop keeps at most twenty paths, announces one cleaned name per path with a
 * random drop id, and leaves the raw paths pending in DropState until taken by that id, a later
 * drop replacing them. It then drives the attachment-name cleaner and lossy UTF-8 decoding
 * directly.
 */
#include <gtest/gtest.h>

#include <regex>

#include "korimel/attachments/names.hpp"
#include "korimel/drop.hpp"
#include "runtime/utf8.hpp"

using namespace korimel;

TEST(FileDrop, KeepsTheFirstTwentyPathsWithTheirCleanedNames) {
    DropState state;
    std::vector<std::filesystem::path> paths;
    // Twenty-five paths, so five fall past the twenty-path limit.
    for (int i = 0; i < 25; ++i) paths.emplace_back("/home/artist/shot_" + std::to_string(i) + ".exr");
    paths[1] = "/home/artist/renders/";  // a folder keeps its name
    paths[2] = "/";                      // the root folder has none
    // Leading and trailing spaces and an embedded control character, all removed from the
    // announced name.
    paths[3] = "/tmp/ bell\a.png ";
    FilesDropped announced = register_file_drop(state, paths);

    ASSERT_EQ(announced.names.size(), 20u);
    EXPECT_EQ(announced.names[0], "shot_0.exr");
    EXPECT_EQ(announced.names[1], "renders");
    EXPECT_EQ(announced.names[2], "attachment");
    EXPECT_EQ(announced.names[3], "bell.png");
    EXPECT_EQ(announced.names[19], "shot_19.exr");
    EXPECT_TRUE(std::regex_match(announced.drop_id,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(announced.to_json().dump().substr(0, 11), R"({"drop_id":)");

    auto pending = state.peek();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->drop_id, announced.drop_id);
    // The pending paths are the raw first twenty, not cleaned; only the announced names are
    // sanitized.
    EXPECT_EQ(pending->paths, std::vector(paths.begin(), paths.begin() + 20));
}

TEST(FileDrop, ANewDropReplacesTheOldOne) {
    DropState state;
    auto first = register_file_drop(state, {"/a.png"});
    auto second = register_file_drop(state, {"/b.png"});
    EXPECT_NE(first.drop_id, second.drop_id);
    // After the second drop the first id no longer takes anything, so one drop is pending at a
    // time; a successful take leaves peek empty.
    EXPECT_FALSE(state.take(first.drop_id));
    auto taken = state.take(second.drop_id);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->paths, std::vector<std::filesystem::path>{"/b.png"});
    EXPECT_FALSE(state.peek());
}

TEST(AttachmentNames, Cleaning) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a/b\\c.txt", "c.txt"},
        {"folder/", "attachment"},
        {"  name.png  ", "name.png"},
        {"be\all.png", "bell.png"},
        {"..", "attachment"},
        {".", "attachment"},
        {"", "attachment"},
        {"\t\n", "attachment"},
        {"\xC2\x85x\xC2\x9F.png", "x.png"},        // C1 controls
        {"\xE3\x80\x80wide\xE3\x80\x80", "wide"},  // ideographic space trimmed
        {"caf\xC3\xA9.jpg", "caf\xC3\xA9.jpg"},
        {std::string(250, 'a'), std::string(200, 'a')},
        {std::string(199, 'a') + "\xC3\xA9\xC3\xA9", std::string(199, 'a') + "\xC3\xA9"},  // characters, not bytes
        {std::string(10, '\x01') + std::string(200, 'b'), std::string(200, 'b')},          // controls don't count
        {"name\u200D", "name"},                                                            // a joiner at the end
        {"\u2764\uFE0F", "\u2764\uFE0F"},                                                  // an emoji at the end
    };
    // The length cases show a 200-character limit counted after controls are removed: 199 ASCII
    // bytes plus two two-byte characters keep one of them, and ten leading controls do not shorten
    // 200 letters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(attachments::sanitize_attachment_name(c.in), c.out);
    }
}

TEST(AttachmentNames, LossyUtf8ReplacesInvalidBytes) {
    // With each_byte every invalid byte gets its own replacement character, three bytes EF BF BD,
    // so the three-byte surrogate becomes three replacements and a lone lead byte one.
    EXPECT_EQ(utf8::decode_lossy("ok\xFFz", utf8::Replace::each_byte), "ok\xEF\xBF\xBDz");
    EXPECT_EQ(utf8::decode_lossy("\xC3", utf8::Replace::each_byte), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8::decode_lossy("\xED\xA0\x80", utf8::Replace::each_byte),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

#include <gtest/gtest.h>

#include "korimel/workspaces/slug.hpp"

using korimel::project_folder_slug;

TEST(ProjectFolderSlug, Cases) {
    const std::string sixty(60, 'A');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  My Scene: Take 2  ", "my-scene-take-2"},
        {"Café Ünïcode", "café-ünïcode"},
        {"Shot 010 / Comp", "shot-010-comp"},
        {"", "untitled-session"},
        {"?!  ...", "untitled-session"},
        {"--Hello--World--", "hello-world"},
        {"\u3000ＡＢＣ\u2003", "ａｂｃ"},      // full-width letters, ideographic spaces
        {"Καλημέρα ΣΟΦΙΑ", "καλημέρα-σοφια"},  // no final-sigma form: one character at a time
        {"İstanbul", "i\u0307stanbul"},        // the full lower-case mapping
        {"東京 2024", "東京-2024"},
        {"x² ½ Ⅻ Ⓚ", "x²-½-ⅻ-ⓚ"},          // numbers of every kind, circled letters
        {"किताब", "किताब"},                // vowel signs stay with their letters
        {"Take ❤\uFE0F now", "take-now"},  // a selector after a symbol separates
        {sixty, std::string(48, 'a')},
        {std::string(48, 'b') + " tail", std::string(48, 'b')},
        {std::string(47, 'c') + " d", std::string(47, 'c')},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(project_folder_slug(name), slug) << name;

    // 48 characters, not bytes.
    std::string long_accented;
    for (int i = 0; i < 50; ++i) long_accented += "é";
    std::string expected;
    for (int i = 0; i < 48; ++i) expected += "é";
    EXPECT_EQ(project_folder_slug(long_accented), expected);
}

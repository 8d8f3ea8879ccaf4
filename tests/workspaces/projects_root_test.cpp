/*
 * Checks how a typed projects folder is validated, and how the projects folder is resolved when
 * none is stored. Validation answers the canonical path, with surrounding whitespace trimmed and
 * links followed, or an executor error carrying one of four refusal messages. The home folder
 * comes from HOME, or from USERPROFILE when HOME is unset, so each test sets those variables
 * itself before validating.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "korimel/workspaces/projects_root.hpp"

using namespace korimel;
using korimel::testing::ScopedEnv;
using korimel::testing::TempDir;
using korimel::testing::write_file;

TEST(ProjectsRoot, ValidationTable) {
    TempDir dir;
    std::filesystem::create_directories(dir / "projects" / "shot");
    std::filesystem::create_directory_symlink(dir / "projects", dir / "link");
    write_file(dir / "file.txt", "x");
    std::filesystem::create_directories(dir / "home");
    // HOME points at a temporary folder, so the home-folder refusal is checked without touching
    // the real one.
    ScopedEnv home("HOME", (dir / "home").c_str());

    const std::string absolute = "Choose an absolute folder path.";
    const std::string missing = "That folder doesn't exist or can't be opened.";
    const std::string file = "Choose a folder, not a file.";
    const std::string dedicated = "Choose a dedicated project folder, not a drive root or your home folder.";
    struct Case {
        std::string input;
        std::string answer;  // the canonical path, or the refusal
        bool accepted;
    };
    // Several rows are decided on the canonical path. dir/link/../home goes through the link to
    // dir/projects, up to dir and into dir/home, so it is refused as the home folder. /usr/ is
    // refused as too near the root, while /usr/share, two levels down, is accepted.
    const std::vector<Case> cases = {
        {(dir / "projects").string(), (dir / "projects").string(), true},
        {"  \t" + (dir / "projects" / "shot").string() + " \n", (dir / "projects" / "shot").string(), true},
        {(dir / "projects" / ".." / "projects" / "shot" / "").string(), (dir / "projects" / "shot").string(), true},
        {(dir / "link").string(), (dir / "projects").string(), true},  // the link's target, canonical
        {"", absolute, false},
        {"   ", absolute, false},
        {"\u3000\u00a0", absolute, false},
        {"Projects", absolute, false},
        {"./projects", absolute, false},
        {(dir / "nothing-here").string(), missing, false},
        {(dir / "file.txt").string(), file, false},
        {"/", dedicated, false},
        {"/tmp", dedicated, false},
        {"/usr/", dedicated, false},
        {(dir / "home").string(), dedicated, false},
        {(dir / "link" / ".." / "home").string(), dedicated, false},
        {"/usr/share", "/usr/share", true},  // two levels down is accepted
        // Paths that are not UTF-8 would be stored as a different folder: refused as unusable.
        {(dir / "projects").string() + "/\xFF", missing, false},
    };
    for (const auto& c : cases) {
        auto result = validate_projects_root(c.input);
        if (c.accepted) {
            ASSERT_TRUE(result) << c.input << ": " << result.error().message;
            EXPECT_EQ(result->string(), c.answer) << c.input;
        } else {
            ASSERT_FALSE(result) << c.input;
            // Refusals are compared as whole errors, so both the executor kind and the exact
            // message must match.
            EXPECT_EQ(result.error(), new_korimel_error(ErrorKind::executor, c.answer)) << c.input;
        }
    }
}

TEST(ProjectsRoot, FolderWithANameThatIsNotUtf8IsRefusedEvenThroughALink) {
    TempDir dir;
    std::filesystem::create_directories(dir / "shows" / "b\xE9zier");
    std::filesystem::create_directory_symlink(dir / "shows" / "b\xE9zier", dir / "shows" / "plain");
    // The input path is plain ASCII yet it is refused, so the check is made on the folder the link
    // leads to.
    auto result = validate_projects_root((dir / "shows" / "plain").string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "That folder doesn't exist or can't be opened.");
}

TEST(ProjectsRoot, HomeFromUserProfileWhenHomeIsUnset) {
    TempDir dir;
    std::filesystem::create_directories(dir / "profile");
    // With HOME cleared, USERPROFILE decides the home folder, so the profile folder is refused.
    // Once USERPROFILE names a folder that does not exist, the same folder is accepted.
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", (dir / "profile").c_str());
    EXPECT_FALSE(validate_projects_root((dir / "profile").string()));
    ScopedEnv broken("USERPROFILE", "/no/such/home");
    EXPECT_TRUE(validate_projects_root((dir / "profile").string()));
}

TEST(ProjectsRoot, ResolveOrder) {
    platform::UserFolders folders{.documents = "/home/a/Docs", .home = "/home/a"};
    WorkspaceStore store;
    // With nothing stored, the root is Korimel inside Documents, then Korimel inside home, and an
    // error only when neither folder is known.
    EXPECT_EQ(*resolve_projects_root(store, folders), "/home/a/Docs/Korimel");
    folders.documents.reset();
    EXPECT_EQ(*resolve_projects_root(store, folders), "/home/a/Korimel");
    folders.home.reset();
    EXPECT_EQ(resolve_projects_root(store, folders).error(),
              new_korimel_error(ErrorKind::storage, "Can't find your Documents folder."));
    // A stored root is answered as it is, even when it is gone.
    store.projects_root = "/no/longer/here";
    EXPECT_EQ(*resolve_projects_root(store, folders), "/no/longer/here");
}

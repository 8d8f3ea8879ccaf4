// Links to artifacts: the target table, and containment against real folders and links.
#include <gtest/gtest.h>
#include <unistd.h>

#include "korimel/artifacts/artifacts.hpp"
#include "korimel/base64.hpp"
#include "workspaces/fixture.hpp"

using namespace korimel;
using namespace korimel::artifacts;
using korimel::testing::TempDir;
using korimel::testing::write_file;
namespace fs = std::filesystem;

// Each case names either the path parse_artifact_target returns or the message it refuses with.
// Blanks around the text are trimmed. A file link's scheme and a localhost host match in any case,
// and only file links are percent-decoded. Network shares, drive paths and relative paths are
// refused. A 4096-character path passes and 4097 characters fail, counted after trimming.
TEST(ArtifactTarget, Table) {
    struct Case {
        std::string text;
        std::string path;          // the parsed path when accepted
        std::string_view error{};  // else the message
    } cases[] = {
        {"/shows/a.png", "/shows/a.png"},
        {"  /shows/a b.png\n", "/shows/a b.png"},
        {"/shows/a%20b.png", "/shows/a%20b.png"},  // plain paths are not decoded
        {"file:///shows/a%20b.png", "/shows/a b.png"},
        {"FILE:///shows/x.png", "/shows/x.png"},
        {"file://localhost/shows/x.png", "/shows/x.png"},
        {"file://LOCALHOST/shows/x.png", "/shows/x.png"},
        {"file:///shows/%E2%82%AC.png", "/shows/\xE2\x82\xAC.png"},
        {"file://server/share/x.png", "", kNetworkShare},
        {"//server/share/x.png", "", kNetworkShare},
        {"\\\\server\\share\\x.png", "", kNetworkShare},
        {"shows/a.png", "", kNotAbsolute},
        {"./a.png", "", kNotAbsolute},
        {"C:/x.png", "", kNotAbsolute},
        {"c:\\x.png", "", kNotAbsolute},
        {"file:///shows/a%00.png", "", kNotLocalFile},
        {std::string("/shows/a\0.png", 13), "", kNotLocalFile},
        {"", "", kNotLocalFile},
        {" \t\u3000", "", kNotLocalFile},
        {"file://", "", kMalformedFileLink},
        {"file://[::1/x", "", kMalformedFileLink},
        {"/" + std::string(4095, 'a'), "/" + std::string(4095, 'a')},
        {"/" + std::string(4096, 'a'), "", kNotLocalFile},
        {"  /" + std::string(4095, 'a') + "  ", "/" + std::string(4095, 'a')},  // measured after trimming
    };
    for (const auto& c : cases) {
        // The trace is cut to 60 characters because the length cases run to over four thousand.
        SCOPED_TRACE(c.text.substr(0, 60));
        auto parsed = parse_artifact_target(c.text);
        if (c.error.empty()) {
            // On an unexpected refusal the message is printed, to show which rule refused it.
            ASSERT_TRUE(parsed) << parsed.error().message;
            EXPECT_EQ(parsed->native(), c.path);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message, c.error);
            // Every refusal in the table is a validation error, whatever its message.
            EXPECT_EQ(parsed.error().kind, ErrorKind::validation);
        }
    }
}

// Builds one project folder with files of several types and three links: escape.png leads out of
// the project, outside/into.png leads into it, and disguised.png carries a .png name but points at
// the gif.
class ArtifactFolders : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(project / "renders" / "RENDER.PNG", "png");
        write_file(project / "scene.USD", "usd");
        write_file(project / "odd.gif", "gif");
        write_file(project / "clip.mov", "mov");
        write_file(dir / "outside" / "secret.png", "secret");
        write_file(dir / "project-b" / "sibling.png", "sibling");
        fs::create_symlink(dir / "outside" / "secret.png", project / "escape.png");
        fs::create_symlink(project / "renders" / "RENDER.PNG", dir / "outside" / "into.png");
        fs::create_symlink(project / "odd.gif", project / "disguised.png");
    }
    // Declared in this order so that dir exists before project is taken from it, and project
    // before folders; the first folder, gone, is never created.
    TempDir dir;
    fs::path project = dir / "project";
    Folders folders{dir / "gone", project};
};

// Targets are resolved through links and ".." before containment is judged. A link from outside
// into the project is allowed and reported at its canonical path, and a link out is refused.
// project-b begins with the project's name yet is refused, so the comparison works on whole path
// components. A folder is refused as outside too.
TEST_F(ArtifactFolders, Containment) {
    struct Case {
        fs::path target;
        std::string resolved;      // canonical path when allowed
        std::string_view error{};  // else the message
    } cases[] = {
        {project / "renders" / "RENDER.PNG", (project / "renders" / "RENDER.PNG").string()},
        {project / "renders" / ".." / "scene.USD", (project / "scene.USD").string()},
        {dir / "outside" / "into.png", (project / "renders" / "RENDER.PNG").string()},
        {project / "escape.png", "", kOutsideProjects},
        {dir / "project-b" / "sibling.png", "", kOutsideProjects},
        {project / "renders", "", kOutsideProjects},
        {project / "odd.gif", "", kTypeNotOpenable},
        {project / "disguised.png", "", kTypeNotOpenable},  // the type of the canonical path counts
        {project / "missing.png", "", kNoLongerExists},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto resolved = resolve_artifact(c.target.string(), folders);
        if (c.error.empty()) {
            ASSERT_TRUE(resolved) << resolved.error().message;
            EXPECT_EQ(resolved->string(), c.resolved);
        } else {
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.error().message, c.error);
        }
    }
    // With no folders at all, every target lies outside.
    EXPECT_EQ(resolve_artifact((project / "scene.USD").string(), {}).error().message, kOutsideProjects);
}

// Inside the folders the answer gives size and time. For anything outside, linked out, missing or
// a folder, it has the same keys with exists and allowed false and no size or time, so the answer
// does not tell whether such a file is there.
TEST_F(ArtifactFolders, InfoTellsNothingOfFilesOutside) {
    auto inside = artifact_info("file://localhost" + (project / "renders" / "RENDER.PNG").string(), folders);
    ASSERT_TRUE(inside);
    std::vector<std::string> keys;
    for (auto& [k, v] : inside->items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"path", "name", "extension", "exists", "allowed", "bytes", "modified_ms"}));
    EXPECT_EQ((*inside)["name"], "RENDER.PNG");
    EXPECT_EQ((*inside)["extension"], "png");
    EXPECT_EQ((*inside)["exists"], true);
    EXPECT_EQ((*inside)["allowed"], true);
    // The file holds the three bytes "png".
    EXPECT_EQ((*inside)["bytes"], 3.0);
    EXPECT_TRUE((*inside)["modified_ms"].is_number_float());

    for (fs::path outside : {dir / "outside" / "secret.png", project / "escape.png", fs::path("/etc/passwd"),
                             project / "renders", project / "nothing.png"}) {
        SCOPED_TRACE(outside);
        auto info = artifact_info(outside.string(), folders);
        ASSERT_TRUE(info);
        EXPECT_EQ((*info)["path"], outside.string());  // as taken from the link
        EXPECT_EQ((*info)["exists"], false);
        EXPECT_EQ((*info)["allowed"], false);
        EXPECT_TRUE((*info)["bytes"].is_null());
        EXPECT_TRUE((*info)["modified_ms"].is_null());
    }
    // Inside a project folder, a file whose type cannot be opened still shows as existing, only
    // not allowed.
    auto gif = artifact_info((project / "odd.gif").string(), folders);
    EXPECT_EQ((*gif)["exists"], true);
    EXPECT_EQ((*gif)["allowed"], false);
    // A target the parser refuses is an error, not an answer with allowed false.
    EXPECT_EQ(artifact_info("relative.png", folders).error().message, kNotAbsolute);
}

TEST_F(ArtifactFolders, PreviewReadBoundary) {
    // Makes an empty file and grows it with truncate to the given size, so the large cases need no
    // written data.
    auto sized = [&](const char* name, off_t size) {
        auto path = project / name;
        write_file(path, "");
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path.string();
    };
    // Bytes that differ all along, so that a group encoded over one not yet read shows.
    auto near = project / "near.glb";
    std::string bytes(kMaxPreviewBytes - 1, '\0');
    // Each byte is (i*131 + i/251) mod 256, for example 0, 131 and 6 for i of 0, 1 and 2.
    // Neighbours differ by 131 or 132, so wherever a read stops, the bytes on either side differ.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    write_file(near, bytes);
    auto text = read_artifact_base64(near.string(), folders);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text->size(), base64::encoded_size(bytes.size()));
    EXPECT_TRUE(base64::decode_strict(*text) == bytes);
    // 50,331,648 bytes are read whole and 50,331,649 are refused, so the boundary falls between
    // these two sizes.
    auto exact = read_artifact_base64(sized("exact.png", 50'331'648), folders);
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(exact->size(), base64::encoded_size(50'331'648));
    EXPECT_EQ(read_artifact_base64(sized("over.jpg", 50'331'649), folders).error().message, kTooLargeToPreview);
    // A movie inside the project resolves, but its type has no preview.
    EXPECT_EQ(read_artifact_base64((project / "clip.mov").string(), folders).error().message, kCantPreview);
    // The three bytes "png" encode to the four characters cG5n.
    EXPECT_EQ(*read_artifact_base64((project / "renders" / "RENDER.PNG").string(), folders), "cG5n");
    // An empty file reads as empty text, not as an error.
    EXPECT_EQ(*read_artifact_base64(sized("empty.webp", 0), folders), "");
}

// A file that grows between the size check and the read is cut off at the limit, not read whole.
TEST_F(ArtifactFolders, PreviewOfAFileThatKeepsGrowingStopsAtTheLimit) {
    // The grower thread lengthens the file in steps of 8 << 20 = 8,388,608 bytes, up to
    // 200,000,000, while the read runs. Depending on when the size is checked, the read either
    // stops at the limit or is refused as too large, and both outcomes pass.
    auto fifo_like = project / "growing.png";
    write_file(fifo_like, "");
    ASSERT_EQ(::truncate(fifo_like.c_str(), 1000), 0);
    std::atomic<bool> stop{false};
    std::thread grower([&] {
        off_t size = 1000;
        while (!stop && size < 200'000'000) {
            size += 8 << 20;
            ::truncate(fifo_like.c_str(), size);
        }
    });
    auto read = read_artifact_base64(fifo_like.string(), folders);
    // stop is set before the join so that the thread ends even while it is still below its cap.
    stop = true;
    grower.join();
    if (read)
        EXPECT_LE(read->size(), base64::encoded_size(kMaxPreviewBytes));
    else
        EXPECT_EQ(read.error().message, kTooLargeToPreview);
}

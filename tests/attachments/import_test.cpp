// Imports, pasted images and removal against real files in a temporary project folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "attachments/fixture.hpp"
#include "korimel/attachments/import.hpp"
#include "korimel/attachments/names.hpp"

using namespace korimel;
using namespace korimel::attachments;
using korimel::testing::kSession;
using korimel::testing::ProjectFolder;
using korimel::testing::read_file;
using korimel::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Starts with the 8-byte PNG signature and pads with 'p' up to `size`; a size below 8 would cut
// the signature.
std::string png(std::size_t size) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.resize(size, 'p');
    return bytes;
}

// A file of `size` bytes that takes no disk space.
fs::path sparse_file(ProjectFolder& folder, const std::string& name, off_t size) {
    // The parent folder is created first because the ofstream below does not create folders.
    auto path = folder.dir / "sources" / name;
    fs::create_directories(path.parent_path());
    { std::ofstream touch(path); }
    // Truncating the empty file grows it to `size` without writing data, so the
    // hundreds-of-megabytes boundary costs no disk space; a failure is recorded but the path is
    // still returned.
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

}  // namespace

// Two imports of one source get distinct entry ids but one digest, so store/ holds a single file
// named digest.extension.
TEST(AttachmentImport, SameFileTwiceSharesOneCopyUntilTheLastRemoval) {
    ProjectFolder folder;
    auto source = folder.file("Hero.PNG", "pixels");
    auto first = import_attachment_files(folder.root, kSession, {source});
    auto second = import_attachment_files(folder.root, kSession, {source});
    ASSERT_EQ(first.attachments.size(), 1u);
    ASSERT_EQ(second.attachments.size(), 1u);
    const Entry& a = first.attachments[0].entry;
    const Entry& b = second.attachments[0].entry;
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.sha256, b.sha256);
    EXPECT_EQ(a.sha256, sha256_hex("pixels"));
    EXPECT_EQ(a.name, "Hero.PNG");
    // The extension is lowercased from "PNG", while the name keeps its case.
    EXPECT_EQ(a.extension, "png");
    EXPECT_EQ(a.bytes, 6u);
    EXPECT_EQ(first.attachments[0].state, AttachmentState::ready);
    EXPECT_EQ(folder.stored(), std::vector<std::string>{a.sha256 + ".png"});
    EXPECT_EQ(read_file(stored_file_path(folder.root, a.sha256, "png")), "pixels");

    // Keys are compared in the order items() yields them, so both the key set and its order are
    // pinned.
    auto json = local_attachment_json(first.attachments[0]);
    std::vector<std::string> keys;
    for (auto& [k, v] : json.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "session_id", "name", "extension", "kind", "media_type", "bytes",
                                              "sha256", "copied", "state", "has_thumbnail", "created_ms"}));
    // The byte count must be written as a floating-point JSON number, not an integer.
    EXPECT_TRUE(json["bytes"].is_number_float());

    // has_thumbnail follows the thumbnail file in the derived folder on disk, not a field stored
    // in the entry.
    fs::create_directories(derived_folder_path(folder.root, a.sha256));
    write_file(thumbnail_path(folder.root, a.sha256), "jpeg");
    EXPECT_TRUE(describe_attachment(folder.root, a).has_thumbnail);

    // The second entry still shares the digest, so the stored file and derived folder survive this
    // removal.
    ASSERT_TRUE(remove_attachment(folder.root, a.id));
    EXPECT_EQ(folder.stored().size(), 1u);
    EXPECT_TRUE(fs::exists(derived_folder_path(folder.root, a.sha256)));
    ASSERT_TRUE(remove_attachment(folder.root, b.id));
    EXPECT_TRUE(folder.stored().empty());
    // Removing the last entry of a digest deletes both the stored copy and its derived folder.
    EXPECT_FALSE(fs::exists(derived_folder_path(folder.root, a.sha256)));
    // Removing an already-removed entry fails with kAttachmentGone.
    EXPECT_EQ(remove_attachment(folder.root, b.id).error().message, kAttachmentGone);
}

// Identical bytes under "jpg" and "jpeg" give two stored files, since a stored name is the digest
// plus the extension.
TEST(AttachmentImport, SameBytesUnderTwoExtensions) {
    ProjectFolder folder;
    auto jpg = import_attachment_files(folder.root, kSession, {folder.file("a.jpg", "same")});
    auto jpeg = import_attachment_files(folder.root, kSession, {folder.file("b.jpeg", "same")});
    EXPECT_EQ(folder.stored().size(), 2u);
    ASSERT_TRUE(remove_attachment(folder.root, jpeg.attachments.at(0).entry.id));
    EXPECT_EQ(folder.stored().size(), 2u);  // the a.jpg entry still shares the digest
    // Removes the last entry for the digest; what happens to the two files then is not checked.
    ASSERT_TRUE(remove_attachment(folder.root, jpg.attachments.at(0).entry.id));
}

// Each refused path adds one "name: reason" failure in input order, while the accepted paths still
// import. A missing path gets the same text as a directory, and the type refusals share
// kTypeNotAttachable.
TEST(AttachmentImport, RefusalsBecomeFailureTextsInOrder) {
    ProjectFolder folder;
    fs::create_directories(folder.dir / "sources" / "shots");
    std::vector<fs::path> paths = {
        folder.dir / "sources" / "shots",
        folder.file("empty.png", ""),
        folder.file("archive.tar.gz", "x"),
        folder.file("README", "x"),
        folder.file(".png", "x"),
        folder.dir / "sources" / "gone.png",
        folder.file("ok.txt", "fine"),
        // Cut at 200 characters this name would lose its extension and be refused: its stem is cut.
        folder.file(std::string(250, 'a') + ".png", "x"),
    };
    auto result = import_attachment_files(folder.root, kSession, paths);
    ASSERT_EQ(result.attachments.size(), 2u);
    // The ".txt" file imports as kind "document".
    EXPECT_EQ(result.attachments[0].entry.kind, "document");
    // The name is cut to 200 characters by shortening the stem: 250 'a's plus ".png" becomes 196
    // 'a's plus the four-character ".png", and it imports as kind "image".
    EXPECT_EQ(result.attachments[1].entry.name, std::string(196, 'a') + ".png");
    EXPECT_EQ(result.attachments[1].entry.kind, "image");
    const std::string type = std::string(kTypeNotAttachable);
    EXPECT_EQ(result.failures,
              (std::vector<std::string>{"shots: Only files can be attached.", "empty.png: This file is empty.",
                                        "archive.tar.gz: " + type, "README: " + type, ".png: " + type,
                                        "gone.png: Only files can be attached."}));
}

// Only the first 20 of 25 paths are handled: f3.exe is refused among them, so 19 import. The cap
// message comes after the per-file failures.
TEST(AttachmentImport, TwentyFivePathsHandleTwentyAndSayItLast) {
    ProjectFolder folder;
    std::vector<fs::path> paths;
    for (int i = 0; i < 25; ++i)
        paths.push_back(folder.file("f" + std::to_string(i) + (i == 3 ? ".exe" : ".txt"), "x"));
    auto result = import_attachment_files(folder.root, kSession, paths);
    EXPECT_EQ(result.attachments.size(), 19u);
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].substr(0, 8), "f3.exe: ");
    EXPECT_EQ(result.failures[1], "Only 20 files can be attached at once.");
    // With exactly 20 paths only the f3.exe failure remains; the cap message appears only when
    // there are more.
    paths.resize(20);
    EXPECT_EQ(import_attachment_files(folder.root, kSession, paths).failures.size(), 1u);
}

// A sparse source of exactly 536,870,912 bytes is copied into store/. At 536,870,913 bytes it is
// kept only as a reference to its canonical path, so store/ holds one file.
TEST(AttachmentImport, CopyBoundaryOnSparseFiles) {
    ProjectFolder folder;
    auto exact = sparse_file(folder, "exact.mov", 536'870'912);
    auto over = sparse_file(folder, "over.mov", 536'870'913);
    auto result = import_attachment_files(folder.root, kSession, {exact, over});
    ASSERT_EQ(result.attachments.size(), 2u) << (result.failures.empty() ? "" : result.failures[0]);
    const Entry& copied = result.attachments[0].entry;
    EXPECT_EQ(copied.mode, "copy");
    EXPECT_EQ(copied.bytes, 536'870'912u);
    // A copied entry keeps no source path.
    EXPECT_FALSE(copied.source_path);
    EXPECT_EQ(fs::file_size(stored_file_path(folder.root, copied.sha256, "mov")), 536'870'912u);

    const LocalAttachment& referenced = result.attachments[1];
    EXPECT_EQ(referenced.entry.mode, "reference");
    EXPECT_EQ(referenced.entry.source_path, fs::canonical(over).string());
    // A reference records the source's modification time, so later changes can be detected.
    EXPECT_TRUE(referenced.entry.modified);
    // For a reference, "copied" in the JSON is false.
    EXPECT_FALSE(local_attachment_json(referenced)["copied"].get<bool>());
    EXPECT_EQ(referenced.state, AttachmentState::ready);
    EXPECT_EQ(folder.stored().size(), 1u);

    // The reference follows its source: grown, then gone.
    ASSERT_EQ(::truncate(over.c_str(), 536'870'914), 0);
    // describe_attachment checks the source on each call. One extra byte reports changed, a
    // removed source or a directory in its place reports missing, and a copy whose stored file is
    // deleted is missing too.
    EXPECT_EQ(describe_attachment(folder.root, referenced.entry).state, AttachmentState::changed);
    fs::remove(over);
    EXPECT_EQ(describe_attachment(folder.root, referenced.entry).state, AttachmentState::missing);
    fs::create_directories(over);
    EXPECT_EQ(describe_attachment(folder.root, referenced.entry).state, AttachmentState::missing);
    fs::remove(stored_file_path(folder.root, copied.sha256, "mov"));
    EXPECT_EQ(describe_attachment(folder.root, copied).state, AttachmentState::missing);
}

// For each copy method, 3 MiB plus 17 bytes are stored byte for byte under their sha256, in a file
// with the source's permission bits. For "big.bin.obj" only the last part, "obj", is the
// extension.
TEST(AttachmentImport, EveryCopyMethodStoresTheBytesAndTheMode) {
    for (auto method :
         {platform::CopyMethod::automatic, platform::CopyMethod::range, platform::CopyMethod::read_write}) {
        ProjectFolder folder;
        std::string bytes(3 * 1024 * 1024 + 17, '\0');
        // The pattern repeats every 251 bytes, which no power-of-two block size divides, so bytes
        // copied to a wrong offset would not match.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
        auto source = folder.file("big.bin.obj", bytes);
        // Unusual permissions on the source are set so that checking the stored copy shows whether
        // they were carried over.
        fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        auto result = import_attachment_files(folder.root, kSession, {source}, {.copy_method = method});
        ASSERT_EQ(result.attachments.size(), 1u);
        const Entry& e = result.attachments[0].entry;
        auto stored = stored_file_path(folder.root, e.sha256, "obj");
        EXPECT_EQ(read_file(stored), bytes);
        EXPECT_EQ(e.sha256, sha256_hex(bytes));
        EXPECT_EQ(fs::status(stored).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

// A source still being written is stored under the digest of exactly the bytes that were stored.
TEST(AttachmentImport, AGrowingSourceIsStoredUnderTheDigestOfItsStoredBytes) {
    ProjectFolder folder;
    auto source = folder.file("render.exr", std::string(4 << 20, 'a'));
    std::atomic<bool> stop{false};
    // While three imports run, the writer appends up to 512 chunks of 64 KiB, each filled with a
    // different letter. The test requires only that each entry's digest and byte count match the
    // file actually stored, not any particular length.
    std::thread writer([&] {
        std::ofstream out(source, std::ios::binary | std::ios::app);
        for (int i = 0; i < 512 && !stop; ++i) {
            out << std::string(64 * 1024, static_cast<char>('b' + i % 20));
            out.flush();
        }
    });
    std::vector<AttachmentImport> results;
    for (int i = 0; i < 3; ++i)
        results.push_back(import_attachment_files(folder.root, kSession, {source},
                                                  {.copy_method = platform::CopyMethod::read_write}));
    // The writer is stopped and joined before reading the stored files, so it cannot finish before
    // the imports do.
    stop = true;
    writer.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.attachments.size(), 1u);
        const Entry& e = r.attachments[0].entry;
        const std::string stored = read_file(stored_file_path(folder.root, e.sha256, "exr"));
        EXPECT_EQ(sha256_hex(stored), e.sha256);
        EXPECT_EQ(stored.size(), e.bytes);
    }
}

// Imports of one content at once, and a leftover temporary file of an earlier crash: one stored
// copy with the right bytes, no temporary file left.
TEST(AttachmentImport, ConcurrentImportsAndLeftoversNeverTearTheStoredCopy) {
    ProjectFolder folder;
    const std::string bytes(2 << 20, 'z');
    const std::string digest = sha256_hex(bytes);
    auto source = folder.file("plate.png", bytes);
    // The folders are created first so a leftover ".part" file with torn content can be planted
    // where an import of this digest and extension would write.
    ASSERT_TRUE(create_attachment_folders(folder.root));
    write_file(folder.root / "store" / (digest + ".png.part"), "torn");
    std::vector<std::thread> threads;
    std::atomic<int> imported{0};
    // Six threads import the same file and three paste the same 4096-byte image; each success adds
    // one, so 9 means none failed.
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            imported += static_cast<int>(import_attachment_files(folder.root, kSession, {source}).attachments.size());
        });
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(
            [&] { imported += save_pasted_image(folder.root, kSession, "p.png", png(4096)).has_value(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(imported, 9);
    // Exactly three names are expected: the shared copy, the planted ".part" file and the pasted
    // image's copy. The shared copy must hold the full bytes.
    EXPECT_EQ(folder.stored(),
              (std::vector<std::string>{digest + ".png", digest + ".png.part", sha256_hex(png(4096)) + ".png"}));
    EXPECT_EQ(read_file(stored_file_path(folder.root, digest, "png")), bytes);
    // Nine entries for two stored contents: every call writes its own entry even when the content
    // is shared.
    EXPECT_EQ(list_attachment_entries(folder.root).size(), 9u);
}

// Removing the last entry of a content while an import of the same content runs: whatever the
// order, every entry left standing has its stored copy.
TEST(AttachmentImport, RemovalNeverDeletesContentAnImportIsAboutToReference) {
    ProjectFolder folder;
    auto source = folder.file("tex.png", std::string(256 * 1024, 't'));
    // Each of 40 rounds races the removal of a content's only entry against a second import of
    // that content.
    for (int round = 0; round < 40; ++round) {
        auto first = import_attachment_files(folder.root, kSession, {source});
        ASSERT_EQ(first.attachments.size(), 1u);
        std::thread remover([&] { ASSERT_TRUE(remove_attachment(folder.root, first.attachments[0].entry.id)); });
        auto second = import_attachment_files(folder.root, kSession, {source});
        remover.join();
        ASSERT_EQ(second.attachments.size(), 1u);
        const Entry& e = second.attachments[0].entry;
        // Whichever finished first, the second entry's stored file must exist when both are done.
        ASSERT_TRUE(fs::is_regular_file(stored_file_path(folder.root, e.sha256, e.extension))) << "round " << round;
        ASSERT_TRUE(remove_attachment(folder.root, e.id));
    }
}

// Pasted bytes named "shot" are tested at each boundary. Empty input counts as too large. The
// 12-byte WEBP header is refused, but 13 bytes pass. The three bytes that get the ".jpg" name
// below pass, but two are refused. A bare 8-byte PNG signature passes. 33,554,432 bytes pass, but
// one more is too large.
TEST(PastedImage, Boundaries) {
    ProjectFolder folder;
    std::string webp12 = std::string("RIFF") + std::string(4, '\0') + "WEBP";
    struct Case {
        std::string bytes;
        std::string_view error;  // empty: accepted
    } cases[] = {
        {"", kPastedTooLarge},
        {webp12, kPastedNotImage},
        {webp12 + "V", ""},
        {std::string("\xFF\xD8\xFF"), ""},
        {std::string("\xFF\xD8"), kPastedNotImage},
        {png(8), ""},
        {png(33'554'432), ""},
        {png(33'554'433), kPastedTooLarge},
        {"GIF89a-------", kPastedNotImage},
    };
    for (const auto& c : cases) {
        // The trace shows the size, since the bytes themselves are not readable.
        SCOPED_TRACE(c.bytes.size());
        auto saved = save_pasted_image(folder.root, kSession, "shot", c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(saved) << saved.error().message;
            EXPECT_EQ(read_file(stored_file_path(folder.root, saved->entry.sha256, saved->entry.extension)), c.bytes);
        } else {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().message, c.error);
            // Every refusal is a validation error.
            EXPECT_EQ(saved.error().kind, ErrorKind::validation);
        }
    }
    // The directory part of the given name is dropped and its extension replaced by the detected
    // one, so "dir/shot.jpeg" with PNG bytes is saved as "shot.png".
    auto renamed = save_pasted_image(folder.root, kSession, "dir/shot.jpeg", png(64));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->entry.name, "shot.png");
    EXPECT_EQ(renamed->entry.extension, "png");
    EXPECT_EQ(renamed->entry.kind, "image");
    // A name with no extension gets the detected one appended.
    EXPECT_EQ(save_pasted_image(folder.root, kSession, "noext", std::string("\xFF\xD8\xFF!")).value().entry.name,
              "noext.jpg");
    // No ".part" file is left after the accepted and refused pastes.
    for (const auto& name : folder.stored()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// Lookup by id is exact: an uppercased id and a path-like id are unknown, and a valid id with no
// file is gone.
TEST(AttachmentStore, ReadingAndListingSkipBadEntries) {
    ProjectFolder folder;
    auto imported = import_attachment_files(folder.root, kSession, {folder.file("a.png", "a")});
    auto other = import_attachment_files(folder.root, "other-session", {folder.file("b.png", "b")});
    const Entry& good = imported.attachments.at(0).entry;
    std::string upper = good.id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    EXPECT_EQ(read_attachment_entry(folder.root, upper).error().message, kUnknownAttachment);
    EXPECT_EQ(read_attachment_entry(folder.root, "../../x").error().message, kUnknownAttachment);
    const std::string renamed = "11111111-2222-4333-8444-555555555555";
    fs::copy_file(entry_file_path(folder.root, good.id), entry_file_path(folder.root, renamed));
    // An entry file copied under another valid id's file name reads as damaged.
    EXPECT_EQ(read_attachment_entry(folder.root, renamed).error().message, kAttachmentDamaged);
    EXPECT_EQ(read_attachment_entry(folder.root, "11111111-2222-4333-8444-666666666666").error().message,
              kAttachmentGone);
    // The uppercase-named copy, the ".tmp" file and the unparsable JSON are all written so that
    // listing must skip them, along with the copy under a renamed id.
    write_file(folder.root / "entries" / (upper + ".json"), read_file(entry_file_path(folder.root, good.id)));
    write_file(folder.root / "entries" / "junk.json.tmp", "{");
    write_file(folder.root / "entries" / "22222222-2222-4333-8444-555555555555.json", "not json");

    auto listed = list_attachment_entries(folder.root);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, good.id);  // oldest first
    EXPECT_EQ(listed[1].id, other.attachments.at(0).entry.id);
    // Listing a root that does not exist returns an empty list.
    EXPECT_TRUE(list_attachment_entries(folder.dir / "nowhere").empty());
}

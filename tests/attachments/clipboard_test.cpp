// The real clipboard on a private X server: this test owns the CLIPBOARD selection, offering what
// a file manager or an image editor would, and pastes it as the paste command does, from a worker.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <map>

#include "attachments/fixture.hpp"
#include "korimel/clipboard/paste.hpp"
#include "platform/clipboard.hpp"
#include "support/private_display.hpp"

using namespace korimel;
using korimel::testing::kSession;
using korimel::testing::ProjectFolder;
using korimel::testing::read_file;
namespace fs = std::filesystem;

namespace {

using Offer = std::map<std::string, std::string>;  // target → bytes

// GTK calls this with the info number each target entry was given. offer_clipboard numbered the
// entries in the map's own order, so the index-th element is the target asked for, and its bytes
// go out in 8-bit units.
void get_offer(GtkClipboard*, GtkSelectionData* selection, guint index, gpointer data) {
    const auto& offer = *static_cast<Offer*>(data);
    auto it = std::next(offer.begin(), index);
    gtk_selection_data_set(selection, gdk_atom_intern(it->first.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(it->second.data()), static_cast<gint>(it->second.size()));
}

// Takes the CLIPBOARD selection for this process and keeps a heap copy of the offer as the
// callbacks' data; the clear callback deletes that copy when the selection is given up or
// replaced.
void offer_clipboard(const Offer& offer) {
    std::vector<GtkTargetEntry> targets;
    guint index = 0;
    for (const auto& [target, bytes] : offer)
        targets.push_back(GtkTargetEntry{const_cast<gchar*>(target.c_str()), 0, index++});
    gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets.data(), static_cast<guint>(targets.size()), get_offer,
        [](GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }, new Offer(offer));
}

// Fills a width by height RGBA image with one colour and returns it saved in the named gdk-pixbuf
// format; the buffer GTK allocated is freed once copied.
std::string encoded(int width, int height, const char* format) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(image, 0x11aa33ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(image, &buffer, &size, format, nullptr, nullptr);
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(image);
    return out;
}

// The bitwise CRC-32 that PNG chunks carry: reflected, with polynomial 0xEDB88320, starting from
// all ones and inverted at the end.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the most significant byte first, the order in which PNG stores integers.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// A real 1x1 PNG whose header claims width x height: decoding it would fail on its data, so a
// "too large" answer shows that the size was refused from the header, before any decoding.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    // After the 8-byte signature and the 4-byte chunk length, the IHDR type sits at bytes 12 to
    // 15, the width at 16 and the height at 20. The chunk's CRC at 29 covers the type and the 13
    // data bytes, 17 bytes from offset 12, so it is recomputed after the edit.
    std::string png = encoded(1, 1, "png");
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    put_be32(png, 29, crc32(std::string_view(png).substr(12, 17)));
    return png;
}

class ClipboardPaste : public ::testing::Test {
protected:
    // Turns the accessibility bridge off and keeps any session bus address already set; the
    // fixture skips when the private display or GTK cannot be started.
    void SetUp() override {
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS") ?: "disabled:", 1);
        if (!display.ready() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display for GTK";
        clipboard = platform::make_gtk_clipboard(platform::MainThread::program());
    }

    // Pastes from a worker while this thread, the main thread, turns the loop.
    Result<clipboard::ClipboardPaste> paste() {
        // The test itself owns the selection, so get_offer answers on this thread's loop. The read
        // therefore runs on a worker while spin_until turns the loop here, and get is called only
        // once the future is ready.
        auto pasted = std::async(std::launch::async, [&] {
            return clipboard::read_clipboard_attachments(clipboard.get(), folder.root, kSession);
        });
        EXPECT_TRUE(korimel::testing::spin_until(
            [&] { return pasted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return pasted.get();
    }

    // One private display serves every test of the fixture.
    static inline korimel::testing::PrivateDisplay display;
    ProjectFolder folder;
    std::shared_ptr<platform::Clipboard> clipboard;
};

}  // namespace

// Files are attached in the order the copied-files list gives, b before a, and the files target is
// taken even though a PNG is offered beside it.
TEST_F(ClipboardPaste, CopiedFilesInTheirOrderAndWinOverAnImage) {
    auto b = folder.file("b shot.png", "bbb");
    auto a = folder.file("a.txt", "aaa");
    gchar* b_uri = g_filename_to_uri(b.c_str(), nullptr, nullptr);
    gchar* a_uri = g_filename_to_uri(a.c_str(), nullptr, nullptr);
    offer_clipboard({{"x-special/gnome-copied-files", std::string("copy\n") + b_uri + "\n" + a_uri},
                     {"image/png", encoded(2, 2, "png")}});
    auto pasted = paste();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->kind, "files");
    ASSERT_EQ(pasted->attachments.size(), 2u);
    EXPECT_EQ(pasted->attachments[0].entry.name, "b shot.png");
    EXPECT_EQ(pasted->attachments[1].entry.name, "a.txt");
    EXPECT_TRUE(clipboard_paste_json(*pasted).dump().starts_with(R"({"kind":"files","attachments":[)"));

    // A file deleted before the paste is dropped; the URI list of other programs works alike.
    fs::remove(a);
    // The only listed file was deleted, so the paste comes back as kind none. Here the
    // text/uri-list line ends in CR LF.
    offer_clipboard({{"text/uri-list", std::string(a_uri) + "\r\n"}});
    auto gone = paste();
    EXPECT_EQ(gone->kind, "none");
    g_free(a_uri);
    g_free(b_uri);
}

// A copied folder yields the files kind with no attachment and one failure line naming the folder.
TEST_F(ClipboardPaste, ACopiedFolderIsOneFailure) {
    fs::create_directories(folder.dir / "sources" / "plates");
    gchar* uri = g_filename_to_uri((folder.dir / "sources" / "plates").c_str(), nullptr, nullptr);
    offer_clipboard({{"text/uri-list", uri}});
    g_free(uri);
    auto pasted = paste();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->kind, "files");
    EXPECT_TRUE(pasted->attachments.empty());
    EXPECT_EQ(pasted->failures, std::vector<std::string>{"plates: Only files can be attached."});
}

// Both a PNG and a TIFF offer are stored as PNG under their hash and named from the stored bytes;
// the extra noise target is ignored.
TEST_F(ClipboardPaste, ACopiedImageBecomesAPlainPng) {
    for (const char* format : {"png", "tiff"}) {
        SCOPED_TRACE(format);
        offer_clipboard({{std::string("image/") + format, encoded(3, 2, format)}, {"TARGETS-noise", "x"}});
        auto pasted = paste();
        ASSERT_TRUE(pasted);
        EXPECT_EQ(pasted->kind, "image");
        ASSERT_EQ(pasted->attachments.size(), 1u);
        const auto& entry = pasted->attachments[0].entry;
        const std::string png = read_file(attachments::stored_file_path(folder.root, entry.sha256, "png"));
        EXPECT_EQ(entry.name, clipboard::pasted_image_name(png));
        EXPECT_EQ(entry.name.substr(0, 13), "Pasted image ");
        // IHDR: 3 x 2, 8 bits, colour type 6 (RGBA), no interlace.
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        // IHDR's 13 data bytes: width 3 and height 2 as big-endian words, then bit depth 8, colour
        // type 6, and three zero bytes for compression, filter and interlace.
        EXPECT_EQ(png.substr(16, 13), std::string("\0\0\0\3\0\0\0\2\x08\x06\0\0\0", 13));
    }
}

// Text alone, and an image target whose bytes are no image, both paste as kind none with empty
// lists.
TEST_F(ClipboardPaste, TextOnlyIsNothing) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "just words", -1);
    auto pasted = paste();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(clipboard_paste_json(*pasted).dump(), R"({"kind":"none","attachments":[],"failures":[]})");
    offer_clipboard({{"image/png", "not an image at all"}});
    EXPECT_EQ(paste()->kind, "none");
}

// 20000 by 20000 is 400,000,000 pixels and is refused, keeping the image kind with one failure;
// 2000 by 2000, 4,000,000 pixels, is decoded.
TEST_F(ClipboardPaste, AnImageAboveThePixelBoundIsRefusedFromItsHeader) {
    offer_clipboard({{"image/png", png_claiming(20000, 20000)}});
    auto pasted = paste();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->kind, "image");
    EXPECT_TRUE(pasted->attachments.empty());
    EXPECT_EQ(pasted->failures, std::vector<std::string>{std::string(clipboard::kCopiedImageTooLarge)});
    // Within the bound the same data is decoded (its missing rows come out blank).
    offer_clipboard({{"image/png", png_claiming(2000, 2000)}});
    EXPECT_EQ(paste()->kind, "image");
}

// The path, with spaces and non-ASCII letters, is written from a worker while this thread turns
// the loop. It is then read back through GTK's own text request and must match byte for byte.
TEST_F(ClipboardPaste, CopiedTextIsWhatAnotherReaderGets) {
    const std::string path = "/home/artist/My Scene/ünïcode shot.blend";
    auto written = std::async(std::launch::async, [&] { return clipboard->write_text(path); });
    ASSERT_TRUE(korimel::testing::spin_until(
        [&] { return written.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(written.get());
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), path);
    g_free(text);
}

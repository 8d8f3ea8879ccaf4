// The system clipboard as the paste command reads it (the files a file manager copied, or the
// bytes of a copied image in a format the image decoder reads), and plain text put on it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_thread.hpp"

namespace korimel::platform {

struct ClipboardImageData {
    std::string mime_type;  // "image/png", "image/tiff", ...
    std::string bytes;
};

struct ClipboardOffer {
    // Local paths from the clipboard's file list, in its order; empty when it offers none.
    std::vector<std::filesystem::path> files;
    std::optional<ClipboardImageData> image;  // looked for only when there are no files
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Blocking: call it from a worker thread, never from the main thread, which does the
    // requests. Nothing when the clipboard cannot be had (no display, the loop has ended).
    virtual std::optional<ClipboardOffer> read() = 0;
    // Blocking like `read`. Puts plain text on the clipboard; false when it cannot be had.
    virtual bool write_text(const std::string& text) = 0;
};

// GTK's CLIPBOARD selection, which belongs to the main thread: each request is made there and
// its answer handed back to the waiting worker. Files come from "x-special/gnome-copied-files"
// or "text/uri-list"; images "image/png" first, then the other formats gdk-pixbuf reads.
std::shared_ptr<Clipboard> make_gtk_clipboard(MainThread& main_thread);

// 8-bit RGBA, rows packed without padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::string pixels;
};

enum class ImageRefusal { undecodable, too_many_pixels };

// Decodes an image with gdk-pixbuf. The size is read from the image's header first: an image of
// more than `max_pixels` pixels is refused before any pixel is decoded.
std::expected<RgbaImage, ImageRefusal> decode_image(const std::string& bytes, std::uint64_t max_pixels);

// A plain PNG (IHDR with 8-bit RGBA, no ancillary chunks) of the image; nothing on failure.
std::optional<std::string> encode_png(const RgbaImage& image);

}  // namespace korimel::platform

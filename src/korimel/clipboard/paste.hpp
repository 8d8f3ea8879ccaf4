// Pasting what the artist copied into a chat session: the copied files, else the copied image
// re-encoded as PNG, else nothing.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korimel/attachments/entry.hpp"
#include "runtime/error.hpp"

namespace korimel::platform {
class Clipboard;
struct ClipboardOffer;
}  // namespace korimel::platform

namespace korimel::clipboard {

inline constexpr std::string_view kClipboardUnavailable = "The clipboard is unavailable.";
inline constexpr std::string_view kClipboardNotRead = "The clipboard could not be read.";
inline constexpr std::string_view kCopiedImageDamaged = "The copied image is damaged.";
inline constexpr std::string_view kCopiedImageTooLarge = "The copied image is too large to attach.";
// Decoding an image costs four bytes a pixel: larger images are refused from their header.
inline constexpr std::uint64_t kMaxCopiedImagePixels = 40'000'000;

struct ClipboardPaste {
    std::string kind;  // "files", "image" or "none"
    std::vector<attachments::LocalAttachment> attachments;
    std::vector<std::string> failures;
};

// {"kind", "attachments", "failures"} in this order.
nlohmann::ordered_json clipboard_paste_json(const ClipboardPaste& paste);

struct PastedFiles {
    std::vector<std::filesystem::path> paths;
};
struct PastedImage {
    std::string png;
};
struct PastedNothing {};
// Refused image: a failure text of an "image" paste rather than an error of the command.
struct RefusedImage {
    std::string reason;
};
using PasteboardContent = std::variant<PastedFiles, PastedImage, PastedNothing, RefusedImage>;

// Files that exist (links followed; folders kept for the import to refuse), else the image as a
// plain PNG, else nothing. An image that cannot be decoded is nothing.
Result<PasteboardContent> read_pasteboard(const platform::ClipboardOffer& offer);

// "Pasted image " and the first six hexadecimal digits of the PNG's SHA-256, ".png".
std::string pasted_image_name(std::string_view png);

// Blocking: reads the clipboard and attaches what it finds.
Result<ClipboardPaste> read_clipboard_attachments(platform::Clipboard* clipboard, const std::filesystem::path& root,
                                                  std::string_view session_id);

}  // namespace korimel::clipboard

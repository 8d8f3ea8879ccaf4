/*
 * Turns a clipboard offer into an attachment paste for a chat session. read_pasteboard sorts the
 * offer into one variant case: existing files first, else the image decoded and re-encoded as PNG,
 * else nothing or a refusal. read_clipboard_attachments reads the clipboard, sorts its content,
 * and visits the case: files go to the attachment import, and an image is saved under a name taken
 * from its hash. Only an unreadable clipboard or a PNG that cannot be encoded fails the command.
 * Other problems travel as failure texts in the returned paste, which clipboard_paste_json
 * serializes.
 */
#include "korimel/clipboard/paste.hpp"

#include <sys/stat.h>

#include "korimel/attachments/digest.hpp"
#include "korimel/attachments/import.hpp"
#include "platform/clipboard.hpp"
#include "runtime/overloaded.hpp"

namespace korimel::clipboard {

nlohmann::ordered_json clipboard_paste_json(const ClipboardPaste& paste) {
    nlohmann::ordered_json out;
    out["kind"] = paste.kind;
    out["attachments"] = nlohmann::ordered_json::array();
    for (const auto& a : paste.attachments) out["attachments"].push_back(attachments::local_attachment_json(a));
    out["failures"] = paste.failures;
    return out;
}

Result<PasteboardContent> read_pasteboard(const platform::ClipboardOffer& offer) {
    PastedFiles files;
    for (const auto& path : offer.files) {
        struct stat info {};
        // Only absolute paths that stat can reach are kept; the others vanish without a failure
        // text.
        if (!path.empty() && path.native().front() == '/' && ::stat(path.c_str(), &info) == 0)
            files.paths.push_back(path);
    }
    if (!files.paths.empty()) return files;
    if (!offer.image) return PastedNothing{};
    auto decoded = platform::decode_image(offer.image->bytes, kMaxCopiedImagePixels);
    if (!decoded) {
        // Only too many pixels is reported; any other decode failure counts as nothing pasted.
        if (decoded.error() == platform::ImageRefusal::too_many_pixels)
            return RefusedImage{std::string(kCopiedImageTooLarge)};
        return PastedNothing{};
    }
    auto png = platform::encode_png(*decoded);
    if (!png) return fail(ErrorKind::validation, kCopiedImageDamaged);
    return PastedImage{std::move(*png)};
}

std::string pasted_image_name(std::string_view png) {
    return "Pasted image " + attachments::sha256_hex(png).substr(0, 6) + ".png";
}

Result<ClipboardPaste> read_clipboard_attachments(platform::Clipboard* clipboard, const std::filesystem::path& root,
                                                  std::string_view session_id) {
    if (!clipboard) return fail(ErrorKind::internal, kClipboardUnavailable);
    auto offer = clipboard->read();
    if (!offer) return fail(ErrorKind::internal, kClipboardUnavailable);
    // Errors from read_pasteboard end the command here; each case below yields a paste.
    auto content = KO_TRY(read_pasteboard(*offer));
    return std::visit(
        overloaded{
            [&](PastedFiles& files) {
                auto imported = attachments::import_attachment_files(root, session_id, files.paths);
                return ClipboardPaste{"files", std::move(imported.attachments), std::move(imported.failures)};
            },
            [&](PastedImage& image) {
                auto saved = attachments::save_pasted_image(root, session_id, pasted_image_name(image.png), image.png);
                // A failed save becomes a failure text of the paste, not an error of the command.
                if (!saved) return ClipboardPaste{"image", {}, {saved.error().message}};
                return ClipboardPaste{"image", {std::move(*saved)}, {}};
            },
            [](PastedNothing&) {
                return ClipboardPaste{"none", {}, {}};
            },
            [](RefusedImage& refused) {
                return ClipboardPaste{"image", {}, {refused.reason}};
            },
        },
        content);
}

}  // namespace korimel::clipboard

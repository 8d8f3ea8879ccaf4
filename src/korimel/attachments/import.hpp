// Bringing files into the attachment store: files from disk (picked, dropped, pasted) and image
// bytes (sent by the page, or the clipboard's image). Blocking: run on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korimel/attachments/entry.hpp"
#include "platform/file_copy.hpp"
#include "runtime/error.hpp"

namespace korimel::attachments {

inline constexpr std::string_view kOnlyFiles = "Only files can be attached.";
inline constexpr std::string_view kTypeNotAttachable =
    "This type of file can't be attached. Images, video, audio, documents, 3D and DCC project files are supported.";
inline constexpr std::string_view kFileEmpty = "This file is empty.";
inline constexpr std::string_view kFileUnreadable = "The file could not be read.";
inline constexpr std::string_view kFileNotCopied = "The file could not be copied.";
inline constexpr std::string_view kTooManyFiles = "Only {} files can be attached at once.";
inline constexpr std::string_view kPastedTooLarge = "Pasted images must be under 32 MB.";
inline constexpr std::string_view kPastedNotImage = "Only PNG, JPEG and WebP images can be pasted.";
inline constexpr std::string_view kImageNotSaved = "The image could not be saved.";

// How imports copy; tests and the benchmark pick one, the program leaves it automatic.
struct ImportOptions {
    platform::CopyMethod copy_method = platform::CopyMethod::automatic;
};

// At most 20 paths, each imported or turned into a failure text ("<name>: <message>"); never
// fails as a whole. The content is digested as it is copied, so the stored file, its name and the
// entry's digest and size always agree, even for a source that changes meanwhile.
AttachmentImport import_attachment_files(const std::filesystem::path& root, std::string_view session_id,
                                         const std::vector<std::filesystem::path>& paths, ImportOptions options = {});

// "png", "jpg" or "webp" by the first bytes; nothing for anything else.
std::optional<std::string_view> pasted_image_extension(std::string_view bytes);

// Stores pasted image bytes (1 byte to 32 MiB, PNG, JPEG or WebP) under the cleaned name's stem
// and the detected extension.
Result<LocalAttachment> save_pasted_image(const std::filesystem::path& root, std::string_view session_id,
                                          std::string_view name, std::string_view bytes);

}  // namespace korimel::attachments

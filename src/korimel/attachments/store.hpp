// The attachment store of a project folder, `<folder>/.vfx/attachments`: one entry file per
// attachment under entries/, each distinct content once under store/<sha256>.<extension>, and
// what the media engine derives from a content under derived/<sha256>/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "korimel/attachments/entry.hpp"
#include "runtime/error.hpp"

namespace korimel::attachments {

inline constexpr std::string_view kUnknownAttachment = "Unknown attachment.";
inline constexpr std::string_view kAttachmentGone = "This attachment is gone.";
inline constexpr std::string_view kAttachmentDamaged = "This attachment is damaged.";
inline constexpr std::string_view kCantCreateAttachmentsFolder = "Can't create the attachments folder in this project.";
inline constexpr std::string_view kCantSaveAttachment = "Can't save the attachment.";
inline constexpr std::string_view kCouldNotRemove = "The attachment could not be removed.";
// An entry holds a name, a path and a few numbers; a larger file under entries/ is not one.
inline constexpr std::uint64_t kEntryMaxBytes = 64 * 1024;

std::filesystem::path attachment_root_of(const std::filesystem::path& project_folder);
std::filesystem::path entry_file_path(const std::filesystem::path& root, std::string_view id);
std::filesystem::path stored_file_path(const std::filesystem::path& root, std::string_view sha256,
                                       std::string_view extension);
std::filesystem::path derived_folder_path(const std::filesystem::path& root, std::string_view sha256);
std::filesystem::path thumbnail_path(const std::filesystem::path& root, std::string_view sha256);

// NOTE: "content present, entry written" (an import) and "entry gone, content unused" (a
// removal) are each two steps. Without a common lock a removal could find no entry for a content
// that an import has just found present and is about to reference, and delete it under the
// import. Both hold this lock of their project folder for their two steps (never for a copy).
std::shared_ptr<std::mutex> folder_lock(const std::filesystem::path& root);

Result<void> create_attachment_folders(const std::filesystem::path& root);

// What imports and entry writers killed halfway left: "store/.<uuid>.<ext>.part" and
// "entries/<uuid>.json.tmp" untouched for an hour (the folder may be shared with a computer that is
// importing right now). Answers how many were removed.
std::size_t remove_stray_attachment_temporaries(const std::filesystem::path& root);
// Through "<id>.json.tmp" and a rename.
Result<void> write_attachment_entry(const std::filesystem::path& root, const Entry& entry);
Result<Entry> read_attachment_entry(const std::filesystem::path& root, std::string_view id);
LocalAttachment describe_attachment(const std::filesystem::path& root, const Entry& entry);
// Every valid entry, oldest first; unreadable and foreign files are skipped.
std::vector<Entry> list_attachment_entries(const std::filesystem::path& root);

// Deletes the entry, then the content and its derived folder when no other entry uses it.
Result<void> remove_attachment(const std::filesystem::path& root, std::string_view id);

}  // namespace korimel::attachments

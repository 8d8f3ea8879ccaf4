/*
 * Brings files and pasted images into the attachment store under a root folder, collecting a
 * failure text per file instead of stopping. Each file is checked and hashed as it is read. Files
 * above kMaxCopiedBytes are only referenced by their source path. Smaller ones are copied to a
 * unique temporary and committed under a path from their digest and extension, so equal content is
 * stored once. commit holds the folder lock across the existence check, the rename and the entry
 * write. Pasted images are recognised by their signature, written through write_temp and committed
 * the same way.
 */
#include "korimel/attachments/import.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "korimel/attachments/digest.hpp"
#include "korimel/attachments/kinds.hpp"
#include "korimel/attachments/names.hpp"
#include "korimel/attachments/store.hpp"
#include "korimel/clock.hpp"
#include "korimel/drop.hpp"
#include "runtime/utf8.hpp"

namespace korimel::attachments {

namespace fs = std::filesystem;

namespace {

// A temporary name of the store no other import shares: two imports of one content, or a crash
// halfway, can never leave a torn file under a name a later import would trust.
fs::path unique_temp_path(const fs::path& root, std::string_view extension) {
    // A fresh UUID on each call keeps temporaries apart, e.g. ".<uuid>.png.part" inside the store
    // folder.
    return root / "store" / fmt::format(".{}.{}.part", new_uuid_v4(), extension);
}

bool regular_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Holding the folder's lock: the content goes into place unless it is there already, then the
// entry is written. On failure the temporary file is gone; stored content stays (it may be shared).
Result<void> commit(const fs::path& root, const fs::path& temp, const Entry& entry, std::string_view copy_failure) {
    // The existence check and the rename must not interleave with another import of the same
    // content.
    auto lock = folder_lock(root);
    std::lock_guard guard(*lock);
    const fs::path target = stored_file_path(root, entry.sha256, entry.extension);
    std::error_code ec;
    // The content is already stored, so this copy is dropped and the new entry points at the
    // existing file.
    if (regular_file(target)) {
        fs::remove(temp, ec);
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
        fs::remove(temp, ec);
        return fail(ErrorKind::storage, copy_failure);
    }
    return write_attachment_entry(root, entry);
}

Entry new_entry(std::string name, std::string extension, std::string_view kind, std::string_view session_id) {
    Entry entry;
    entry.id = new_uuid_v4();
    entry.name = std::move(name);
    entry.extension = std::move(extension);
    entry.kind = std::string(kind);
    entry.session_id = std::string(session_id);
    entry.created_ms = unix_now_ms();
    return entry;
}

Result<LocalAttachment> import_one(const fs::path& root, std::string_view session_id, const fs::path& path,
                                   const std::string& name, ImportOptions options) {
    struct stat info {};
    // stat follows links, so a link to a regular file is accepted; folders, devices and broken
    // links are refused.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(ErrorKind::validation, kOnlyFiles);
    std::string extension = extension_of(name);
    auto kind = attachment_kind(extension);
    if (!kind) return fail(ErrorKind::validation, kTypeNotAttachable);
    // Checked after the type, so an empty file of an unattachable type reports the type.
    if (info.st_size == 0) return fail(ErrorKind::validation, kFileEmpty);

    Entry entry = new_entry(name, extension, *kind, session_id);
    Sha256 digest;
    auto feed = [&digest](std::span<const unsigned char> chunk) { digest.update(chunk); };
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Larger files are hashed in place rather than copied.
    if (size > kMaxCopiedBytes) {
        auto read = platform::read_file_through(path, feed);
        if (!read) return fail(ErrorKind::storage, kFileUnreadable);
        entry.bytes = *read;
        entry.sha256 = digest.hex();
        entry.mode = std::string(kModeReference);
        std::error_code ec;
        // The resolved path is kept when resolving works, otherwise the path as given, decoded to
        // UTF-8 with replacements.
        fs::path canonical = fs::canonical(path, ec);
        entry.source_path = utf8::decode_lossy((ec ? path : canonical).native());
        // Times before the epoch leave modified absent.
        if (info.st_mtim.tv_sec >= 0) entry.modified = static_cast<double>(info.st_mtim.tv_sec);
        KO_TRY(create_attachment_folders(root));
        KO_TRY(write_attachment_entry(root, entry));
        return describe_attachment(root, entry);
    }

    KO_TRY(create_attachment_folders(root));
    const fs::path temp = unique_temp_path(root, extension);
    auto copied = platform::copy_into_new_file(path, temp, feed, options.copy_method);
    // A failed read and a failed write get different texts; the temporary is removed either way.
    if (!copied) {
        std::error_code ec;
        fs::remove(temp, ec);
        return fail(ErrorKind::storage,
                    copied.error().step == platform::CopyError::Step::read ? kFileUnreadable : kFileNotCopied);
    }
    entry.bytes = *copied;
    // The digest is finished only after the copy succeeded, since hex may be called once.
    entry.sha256 = digest.hex();
    entry.mode = std::string(kModeCopy);
    KO_TRY(commit(root, temp, entry, kFileNotCopied));
    return describe_attachment(root, entry);
}

// The image bytes through a unique temporary file, on disk before the rename.
Result<void> write_temp(const fs::path& temp, std::string_view bytes) {
    // O_EXCL refuses an existing file instead of writing through it.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(ErrorKind::storage, kImageNotSaved);
    bool ok = true;
    // Loops over short writes; EINTR retries, and a zero or negative count stops with failure.
    for (const char* p = bytes.data(); ok && p < bytes.data() + bytes.size();) {
        ssize_t n = ::write(fd, p, static_cast<std::size_t>(bytes.data() + bytes.size() - p));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) p += n;
    }
    // fsync and close run even after a failed write, so the descriptor is always closed; the
    // trailing `&& ok` keeps an earlier failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::error_code ec;
        fs::remove(temp, ec);
        return fail(ErrorKind::storage, kImageNotSaved);
    }
    return {};
}

}  // namespace

AttachmentImport import_attachment_files(const fs::path& root, std::string_view session_id,
                                         const std::vector<fs::path>& paths, ImportOptions options) {
    AttachmentImport result;
    // At most kMaxFilesPerImport paths are handled; the rest share one failure line naming the
    // limit.
    const std::size_t handled = std::min(paths.size(), kMaxFilesPerImport);
    for (std::size_t i = 0; i < handled; ++i) {
        const fs::path& path = paths[i];
        // The sanitized file name becomes the entry's name and prefixes any failure text.
        const std::string name = sanitize_attachment_name(utf8::decode_lossy(path.filename().native()));
        auto imported = import_one(root, session_id, path, name, options);
        if (imported)
            result.attachments.push_back(std::move(*imported));
        else
            result.failures.push_back(name + ": " + imported.error().message);
    }
    if (paths.size() > kMaxFilesPerImport)
        result.failures.push_back(fmt::format(fmt::runtime(kTooManyFiles), kMaxFilesPerImport));
    return result;
}

std::optional<std::string_view> pasted_image_extension(std::string_view bytes) {
    // The signature picks the extension, e.g. bytes starting FF D8 FF give "jpg"; anything else is
    // refused.
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "png";
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "jpg";
    if (bytes.size() >= 13 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return "webp";
    return std::nullopt;
}

Result<LocalAttachment> save_pasted_image(const fs::path& root, std::string_view session_id, std::string_view name,
                                          std::string_view bytes) {
    // An empty paste gets the same too-large text as an oversized one.
    if (bytes.empty() || bytes.size() > kMaxPastedImageBytes) return fail(ErrorKind::validation, kPastedTooLarge);
    auto extension = pasted_image_extension(bytes);
    if (!extension) return fail(ErrorKind::validation, kPastedNotImage);
    std::string stem = sanitize_attachment_name(name);
    // The extension the name carries is cut at its last dot and replaced by the detected one:
    // "shot.jpeg" holding PNG bytes becomes "shot.png".
    if (auto dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    Entry entry = new_entry(stem + "." + std::string(*extension), std::string(*extension), "image", session_id);
    entry.bytes = bytes.size();
    // The whole paste is already in memory, so it is hashed at once rather than while it is
    // written.
    entry.sha256 = sha256_hex(bytes);
    entry.mode = std::string(kModeCopy);
    KO_TRY(create_attachment_folders(root));
    const fs::path temp = unique_temp_path(root, *extension);
    KO_TRY(write_temp(temp, bytes));
    KO_TRY(commit(root, temp, entry, kImageNotSaved));
    return describe_attachment(root, entry);
}

}  // namespace korimel::attachments

/*
 * Lays out and maintains one attachment root: entries/<id>.json records, store/<sha256>.<ext>
 * content that entries with the same digest share, and derived/<sha256>/ for thumbnails. Entries
 * are written by replacing them through a ".tmp" sibling. They are read back with checks on the
 * id, the digest and the extension's kind, so listing skips damaged or foreign files.
 * describe_attachment judges state from the file system at call time. remove_attachment deletes
 * shared content only when no remaining entry names its digest, under the folder lock.
 */
#include "korimel/attachments/store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "korimel/atomic_file.hpp"
#include "korimel/attachments/kinds.hpp"
#include "runtime/utf8.hpp"

namespace korimel::attachments {

namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Size first, then modification time in whole seconds. A same-size change within the same second
// reads as ready. Example: an entry of 1000 bytes whose source now has 1200 bytes is changed.
AttachmentState reference_state(const Entry& entry) {
    if (!entry.source_path) return AttachmentState::missing;
    struct stat info {};
    if (::stat(entry.source_path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return AttachmentState::missing;
    if (static_cast<std::uint64_t>(info.st_size) != entry.bytes) return AttachmentState::changed;
    std::optional<double> modified;
    // A negative time leaves modified empty, which matches only an entry that has no modified
    // time.
    if (info.st_mtim.tv_sec >= 0) modified = static_cast<double>(info.st_mtim.tv_sec);
    if (modified != entry.modified) return AttachmentState::changed;
    return AttachmentState::ready;
}

}  // namespace

fs::path attachment_root_of(const fs::path& project_folder) { return project_folder / ".vfx" / "attachments"; }

fs::path entry_file_path(const fs::path& root, std::string_view id) {
    return root / "entries" / (std::string(id) + ".json");
}

fs::path stored_file_path(const fs::path& root, std::string_view sha256, std::string_view extension) {
    return root / "store" / (std::string(sha256) + "." + std::string(extension));
}

fs::path derived_folder_path(const fs::path& root, std::string_view sha256) { return root / "derived" / sha256; }

fs::path thumbnail_path(const fs::path& root, std::string_view sha256) {
    return derived_folder_path(root, sha256) / "thumb.jpg";
}

// One shared mutex per root. remove_attachment holds it across deleting the entry and checking the
// digest's other users.
std::shared_ptr<std::mutex> folder_lock(const fs::path& root) { return files::lock_for(root); }

Result<void> create_attachment_folders(const fs::path& root) {
    // create_directories also succeeds on folders that already exist. The first failure stops the
    // loop.
    for (const char* sub : {"entries", "store", "derived"}) {
        std::error_code ec;
        fs::create_directories(root / sub, ec);
        if (ec) return fail(ErrorKind::storage, kCantCreateAttachmentsFolder);
    }
    return {};
}

std::size_t remove_stray_attachment_temporaries(const fs::path& root) {
    constexpr auto kUntouchedFor = std::chrono::hours(1);
    auto part = [](std::string_view name) {
        // ".<uuid>.<ext>.part", as the import names them
        constexpr std::string_view kSuffix = ".part";
        constexpr std::size_t kUuid = 36;
        // The name must be longer than 1 + 36 + 1 + 5 = 43 characters, so the extension between
        // the UUID and ".part" holds at least one character.
        if (!name.starts_with('.') || !name.ends_with(kSuffix) || name.size() <= 1 + kUuid + 1 + kSuffix.size())
            return false;
        return is_canonical_uuid(name.substr(1, kUuid)) && name[1 + kUuid] == '.';
    };
    auto entry = [](std::string_view name) {
        constexpr std::string_view kSuffix = ".json.tmp";
        return name.ends_with(kSuffix) && is_canonical_uuid(name.substr(0, name.size() - kSuffix.size()));
    };
    // Only matching files untouched for an hour go. The result is the sum of both sweeps.
    return files::remove_stray_temporaries(root / "store", part, kUntouchedFor) +
           files::remove_stray_temporaries(root / "entries", entry, kUntouchedFor);
}

Result<void> write_attachment_entry(const fs::path& root, const Entry& entry) {
    const fs::path target = entry_file_path(root, entry.id);
    // The temporary is "<id>.json.tmp", the form the stray sweep above matches.
    auto written = files::replace_file(target, fs::path(target.string() + ".tmp"), encode_entry(entry));
    if (!written) return fail(ErrorKind::storage, kCantSaveAttachment);
    return {};
}

Result<Entry> read_attachment_entry(const fs::path& root, std::string_view id) {
    // Only a canonical UUID is turned into a file path.
    if (!is_canonical_uuid(id)) return fail(ErrorKind::validation, kUnknownAttachment);
    auto text = files::read_utf8(entry_file_path(root, id), kEntryMaxBytes);
    if (!text) return fail(ErrorKind::not_found, kAttachmentGone);
    auto entry = decode_entry(*text);
    // A file whose stored id differs from its file name, whose digest is not hex SHA-256, or whose
    // extension has no kind counts as damaged.
    if (!entry || entry->id != id || !is_sha256_hex(entry->sha256) || !attachment_kind(entry->extension))
        return fail(ErrorKind::storage, kAttachmentDamaged);
    return std::move(*entry);
}

LocalAttachment describe_attachment(const fs::path& root, const Entry& entry) {
    LocalAttachment out{.entry = entry};
    if (entry.mode == kModeReference)
        out.state = reference_state(entry);
    else
        out.state = regular_file(stored_file_path(root, entry.sha256, entry.extension)) ? AttachmentState::ready
                                                                                        : AttachmentState::missing;
    // Looked up for both modes, since the thumbnail lives under the digest.
    out.has_thumbnail = regular_file(thumbnail_path(root, entry.sha256));
    return out;
}

std::vector<Entry> list_attachment_entries(const fs::path& root) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(root / "entries", ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An iteration error ends the listing with what was collected so far.
        if (ec) break;
        const std::string name = utf8::decode_lossy(it->path().filename().native());
        constexpr std::string_view kSuffix = ".json";
        if (name.size() < kSuffix.size() || !name.ends_with(kSuffix)) continue;
        // Non-UUID names are rejected by read_attachment_entry, and any failed read is skipped
        // rather than reported.
        auto entry = read_attachment_entry(root, std::string_view(name).substr(0, name.size() - kSuffix.size()));
        if (entry) entries.push_back(std::move(*entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return std::strong_order(a.created_ms, b.created_ms) < 0; });
    return entries;
}

Result<void> remove_attachment(const fs::path& root, std::string_view id) {
    // The entry is read before the lock is taken. Only the deletion and the check for other users
    // of the digest run under it.
    auto entry = KO_TRY(read_attachment_entry(root, id));
    auto lock = folder_lock(root);
    std::lock_guard guard(*lock);
    std::error_code ec;
    // fs::remove returns false when the file is already gone, which also fails here.
    if (!fs::remove(entry_file_path(root, id), ec) || ec) return fail(ErrorKind::storage, kCouldNotRemove);
    for (const Entry& other : list_attachment_entries(root))
        if (other.sha256 == entry.sha256) return {};
    // Errors from removing the content are ignored, because the entry is already gone.
    fs::remove(stored_file_path(root, entry.sha256, entry.extension), ec);
    fs::remove_all(derived_folder_path(root, entry.sha256), ec);
    return {};
}

}  // namespace korimel::attachments

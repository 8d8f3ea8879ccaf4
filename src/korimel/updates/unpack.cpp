/*
 * Unpacks a gzip-compressed tar release into an existing folder, working through file descriptors.
 * Each entry's name is cleaned by inside_name, and its folders are opened one level at a time by
 * open_folder, which refuses symbolic links. The entry then becomes one of four things: a hard
 * link to an earlier file, a symbolic link whose target stays in the tree, a folder, or a new
 * regular file written with pwrite at the archive's offsets. Declared sizes are summed against
 * max_bytes before anything is written, and the first refusal ends the unpacking with a message
 * naming the entry.
 */
#include "korimel/updates/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

namespace korimel::updates {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
    // Used as the unique_ptr deleter, so every return path frees the reader.
    void operator()(archive* a) const { archive_read_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ArchiveFree>;

class Descriptor {
public:
    // -1 means no descriptor, and the destructor closes only non-negative ones.
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping hands the old descriptor to other, whose destructor closes it.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes it, answering whether the close (the last write's error, on some file systems) failed.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// Must be called right after the failing call, before anything else can change errno.
std::string system_error_text() { return std::generic_category().message(errno); }

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The entry's name as a path inside the tree ("./bin/x" is "bin/x", the tree's top is empty),
// or nothing when it is absolute or climbs with "..".
std::optional<fs::path> inside_name(const char* name) {
    if (!name || !*name || name[0] == '/') return std::nullopt;
    fs::path inside;
    // Iterating a path yields its parts. "." and empty parts (from "a//b" or a trailing "/") are
    // dropped, so "./bin/x" gives "bin/x" and "./" gives an empty path.
    for (const auto& part : fs::path(name)) {
        if (part == "..") return std::nullopt;
        if (part.empty() || part == ".") continue;
        inside /= part;
    }
    return inside;
}

// NOTE: leading ".." only. The folders of every entry are real folders (nothing is written
// through a link), so climbing from there is exact; a ".." after a name could climb back out
// of a link that itself points somewhere else.
bool link_stays_inside(const fs::path& entry, const char* target) {
    if (!target || !*target || target[0] == '/') return false;
    const fs::path folder = entry.parent_path();
    // depth is the number of folders between the tree's top and the link; for "share/icons/link"
    // it is 2.
    std::ptrdiff_t depth = std::distance(folder.begin(), folder.end());
    bool named = false;
    for (const auto& part : fs::path(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Each ".." climbs one folder. From "share/icons/link", "../../x" reaches depth 0 and
            // is accepted, while "../../../x" goes below zero and is refused. Any ".." after a
            // name, as in "a/../b", is refused.
            if (named || --depth < 0) return false;
        } else {
            named = true;
        }
    }
    return true;
}

std::unexpected<std::string> refuse(const fs::path& entry, std::string_view why) {
    return std::unexpected(fmt::format("the release's entry {} {}", entry.string(), why));
}

// The folder of `name` under `top`, made where missing; a link on the way is refused, not
// followed.
std::expected<Descriptor, std::string> open_folder(const Descriptor& top, const fs::path& name) {
    // A duplicate lets the loop move each new folder into folder without closing top.
    Descriptor folder(::fcntl(top.get(), F_DUPFD_CLOEXEC, 0));
    for (const auto& part : name.parent_path()) {
        // A folder that already exists is reused, and the 0755 mode is further reduced by the
        // umask.
        if (::mkdirat(folder.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            return refuse(name, "cannot be written: " + system_error_text());
        // With O_DIRECTORY and O_NOFOLLOW, the open fails on a symbolic link or on anything that
        // is not a folder.
        Descriptor next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return refuse(name, fmt::format("would be written through {}", part.string()));
        folder = std::move(next);
    }
    // Catches a failed duplicate of top when the name has no folders to walk through.
    if (folder.get() < 0) return refuse(name, "cannot be written: " + system_error_text());
    return folder;
}

// pwrite writes at an absolute offset, so blocks land where the archive places them even when a
// sparse file skips holes. Short writes resume where they stopped, and EINTR retries.
bool write_all(int fd, const void* data, std::size_t size, off_t at) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, at);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

}  // namespace

std::expected<void, std::string> unpack_release(const fs::path& archive_path, const fs::path& into,
                                                std::uint64_t max_bytes) {
    // O_NOFOLLOW refuses the target folder itself when it is a symbolic link.
    const Descriptor top(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0)
        return std::unexpected(fmt::format("{} cannot be opened: {}", into.string(), system_error_text()));

    ReadArchive in(archive_read_new());
    if (!in) return std::unexpected("the archive reader cannot be made");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // 64 KiB is the block size libarchive reads the file in.
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(fmt::format("the archive cannot be read: {}", error_of(in.get())));

    std::uint64_t total = 0;
    // Holds the cleaned names of the regular files written so far; hard links may point only at
    // these.
    std::set<fs::path> files;
    archive_entry* entry = nullptr;
    int read = ARCHIVE_OK;
    while ((read = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        auto name = inside_name(raw);
        if (!name) return refuse(raw ? raw : "(unnamed)", "is not inside the tree");
        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (name->empty()) {
            // The top is skipped only when it is a plain folder; any other entry that names it is
            // refused.
            if (type == AE_IFDIR && !hardlink) continue;  // the tree's own top: `into`
            return refuse(raw, "replaces the tree's top");
        }
        // Hard-link entries pass whatever their type, because the linkat branch handles them.
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && !hardlink)
            return refuse(*name, "is a device file, a FIFO or a socket");
        // An entry without a size counts as 0 bytes.
        const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (declared < 0 || static_cast<std::uint64_t>(declared) > max_bytes)
            return refuse(*name, fmt::format("is larger than a release may be ({} bytes)", max_bytes));
        // Sizes are summed before writing, so the first entry that takes the total past max_bytes
        // stops the unpacking. With a maximum of 100 and entries of 60 and 50, the second entry
        // brings the total to 110 and is refused.
        total += static_cast<std::uint64_t>(declared);
        if (total > max_bytes)
            return std::unexpected(fmt::format("the release unpacks to more than {} bytes", max_bytes));

        auto folder = open_folder(top, *name);
        if (!folder) return std::unexpected(folder.error());
        const auto leaf = name->filename();
        // Permissions through the umask, without set-uid, set-gid or sticky bits.
        const mode_t mode = archive_entry_perm(entry) & 0777;
        if (hardlink) {
            auto target = inside_name(hardlink);
            // A hard link to a symbolic link would place that link's target somewhere else.
            if (!target || !files.contains(*target)) return refuse(*name, "links to no file of the tree");
            // The target is resolved from the top descriptor, and flags 0 means linkat does not
            // follow a symbolic link.
            if (::linkat(top.get(), target->c_str(), folder->get(), leaf.c_str(), 0) != 0)
                return refuse(*name, "cannot be written: " + system_error_text());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!link_stays_inside(*name, target)) return refuse(*name, "links outside the tree");
            // The link is created with its target text exactly as the archive gives it.
            if (::symlinkat(target, folder->get(), leaf.c_str()) != 0)
                return refuse(*name, "cannot be written: " + system_error_text());
        } else if (type == AE_IFDIR) {
            struct stat seen {};
            // mode | 0700 keeps the owner able to add entries to the folder. An existing name is
            // accepted only if fstatat without following links sees a real folder.
            if (::mkdirat(folder->get(), leaf.c_str(), mode | 0700) != 0 &&
                (errno != EEXIST || ::fstatat(folder->get(), leaf.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
                 !S_ISDIR(seen.st_mode)))
                return refuse(*name, "cannot be written: " + system_error_text());
        } else {
            // Every name once: nothing replaces what an earlier entry made.
            Descriptor file(::openat(folder->get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     mode | 0600));
            // O_EXCL with O_NOFOLLOW fails on any existing name, including a symbolic link.
            if (file.get() < 0) return refuse(*name, "cannot be written: " + system_error_text());
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            int data = ARCHIVE_OK;
            while ((data = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                // Every block must end within the declared size: with a declared size of 1000, a
                // 200-byte block at offset 900 is refused.
                if (offset < 0 || static_cast<std::uint64_t>(offset) + size > static_cast<std::uint64_t>(declared))
                    return refuse(*name, "holds more than its header says");
                if (!write_all(file.get(), block, size, offset))
                    return refuse(*name, "cannot be written: " + system_error_text());
            }
            // ARCHIVE_EOF ends the entry's data normally; any other code is a read error.
            if (data != ARCHIVE_EOF)
                return std::unexpected(fmt::format("the archive is damaged: {}", error_of(in.get())));
            // A sparse file's last hole has no block.
            if (::ftruncate(file.get(), declared) != 0 || !file.close())
                return refuse(*name, "cannot be written: " + system_error_text());
            // A file is recorded only once it is fully written and closed, so a hard link can only
            // target a complete file.
            files.insert(*name);
        }
    }
    // The header loop ends with ARCHIVE_EOF when the whole archive was read; any other code means
    // damage.
    if (read != ARCHIVE_EOF) return std::unexpected(fmt::format("the archive is damaged: {}", error_of(in.get())));
    return {};
}

}  // namespace korimel::updates

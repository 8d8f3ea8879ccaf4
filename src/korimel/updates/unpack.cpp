#include "korimel/updates/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <set>
#include <system_error>

namespace korimel::updates {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct DiskFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ArchiveFree>;
using DiskWriter = std::unique_ptr<archive, DiskFree>;

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The entry's name as a path inside the tree ("./bin/x" is "bin/x", the tree's top is empty),
// or nothing when it is absolute or climbs with "..".
std::optional<fs::path> inside_name(const char* name) {
    if (!name || !*name || name[0] == '/') return std::nullopt;
    fs::path inside;
    for (const auto& part : fs::path(name)) {
        if (part == "..") return std::nullopt;
        if (part.empty() || part == ".") continue;
        inside /= part;
    }
    return inside;
}

// NOTE: leading ".." only. The entry's own folders are real folders (the writer refuses to
// write through a link), so climbing from there is exact; a ".." after a name could climb
// back out of a link that itself points somewhere else.
bool link_stays_inside(const fs::path& entry, const char* target) {
    if (!target || !*target || target[0] == '/') return false;
    const fs::path folder = entry.parent_path();
    std::ptrdiff_t depth = std::distance(folder.begin(), folder.end());
    bool named = false;
    for (const auto& part : fs::path(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (named || --depth < 0) return false;
        } else {
            named = true;
        }
    }
    return true;
}

std::expected<void, std::string> refuse(const fs::path& entry, std::string_view why) {
    return std::unexpected(fmt::format("the release's entry {} {}", entry.string(), why));
}

}  // namespace

std::expected<void, std::string> unpack_release(const fs::path& archive_path, const fs::path& into,
                                                std::uint64_t max_bytes) {
    std::error_code ec;
    // The writer checks every folder of each name it writes for links: it sees none above.
    const fs::path top = fs::canonical(into, ec);
    if (ec) return std::unexpected(fmt::format("{} cannot be read: {}", into.string(), ec.message()));

    ReadArchive in(archive_read_new());
    DiskWriter out(archive_write_disk_new());
    if (!in || !out) return std::unexpected("the archive reader cannot be made");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // No owners, and permissions through the umask: nothing set-uid comes out of a release.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(fmt::format("the archive cannot be read: {}", error_of(in.get())));

    std::uint64_t total = 0;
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
            if (type == AE_IFDIR) continue;  // the tree's own top: `into`
            return refuse(raw, "replaces the tree's top");
        }
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && !hardlink)
            return refuse(*name, "is a device file, a FIFO or a socket");
        const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (declared < 0 || static_cast<std::uint64_t>(declared) > max_bytes)
            return refuse(*name, fmt::format("is larger than a release may be ({} bytes)", max_bytes));
        total += static_cast<std::uint64_t>(declared);
        if (total > max_bytes)
            return std::unexpected(fmt::format("the release unpacks to more than {} bytes", max_bytes));

        if (type == AE_IFLNK && !link_stays_inside(*name, archive_entry_symlink(entry)))
            return refuse(*name, "links outside the tree");
        if (hardlink) {
            auto target = inside_name(hardlink);
            // A hard link to a symbolic link would place that link's target somewhere else.
            if (!target || !files.contains(*target)) return refuse(*name, "links to no file of the tree");
            archive_entry_set_hardlink(entry, (top / *target).c_str());
        }
        archive_entry_set_pathname(entry, (top / *name).c_str());

        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return refuse(*name, fmt::format("cannot be written: {}", error_of(out.get())));
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int data = ARCHIVE_OK;
        while ((data = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (offset < 0 || static_cast<std::uint64_t>(offset) + size > static_cast<std::uint64_t>(declared))
                return refuse(*name, "holds more than its header says");
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return refuse(*name, fmt::format("cannot be written: {}", error_of(out.get())));
        }
        if (data != ARCHIVE_EOF) return std::unexpected(fmt::format("the archive is damaged: {}", error_of(in.get())));
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return refuse(*name, fmt::format("cannot be written: {}", error_of(out.get())));
        // A later entry of the same name (a link, say) takes the file's place.
        if (type == AE_IFREG && !hardlink)
            files.insert(*name);
        else
            files.erase(*name);
    }
    if (read != ARCHIVE_EOF) return std::unexpected(fmt::format("the archive is damaged: {}", error_of(in.get())));
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return std::unexpected(fmt::format("the release cannot be written: {}", error_of(out.get())));
    return {};
}

}  // namespace korimel::updates

/*
 * Replaces files whole and reads the program's own text files. replace_file takes the per-path
 * mutex from lock_for, writes and fsyncs the temporary, and renames it over the target. It then
 * fsyncs the parent folder. lock_for keeps a process-wide registry of weak pointers, so a path's
 * mutex lives only while someone holds it. remove_stray_temporaries clears what interrupted
 * writers left, and read_utf8 adds UTF-8 validation to the platform reader.
 */
#include "korimel/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace korimel::files {

namespace {

std::expected<void, std::string> write_synced(const std::filesystem::path& path, std::string_view bytes) {
    // O_TRUNC makes a temporary left by an earlier attempt start empty rather than keep its old
    // tail.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_reason(errno));
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // write may take fewer bytes than asked; the loop advances by what it took and retries after
    // EINTR without moving.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first because close may overwrite it.
            int saved = errno;
            ::close(fd);
            return std::unexpected(os_reason(saved));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int saved = errno;
        ::close(fd);
        return std::unexpected(os_reason(saved));
    }
    if (::close(fd) != 0) return std::unexpected(os_reason(errno));
    return {};
}

void sync_folder(const std::filesystem::path& folder) {
    // An empty parent, as for a bare file name, means the current folder; failures are ignored,
    // and the caller cannot learn of them.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::size_t remove_stray_temporaries(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view name)>& ours,
                                     std::chrono::seconds untouched_for) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    const auto now = std::chrono::system_clock::now();
    std::size_t removed = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (!ours(path.filename().native())) continue;
        struct stat info {};
        // lstat judges a link as itself, so a link is unlinked but never followed; folders are
        // skipped.
        if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        // Only whole seconds count; with the default of zero seconds every accepted entry is old
        // enough.
        const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (now - changed < untouched_for) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

std::shared_ptr<std::mutex> lock_for(const std::filesystem::path& target) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;
    // lexically_normal makes "a/./b" and "a/b" share one lock; the same file spelt through a link
    // still gets a separate one.
    std::string key = target.lexically_normal().string();
    std::lock_guard guard(registry_mutex);
    // Every call drops entries whose mutex nobody holds any more, so the map does not grow with
    // each path ever written.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    auto& slot = registry[key];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

std::expected<std::string, platform::FileReadError> read_utf8(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
    auto text = platform::read_regular_file(path, max_bytes, platform::Links::refuse);
    if (!text) return text;
    if (!g_utf8_validate_len(text->data(), text->size(), nullptr))
        return std::unexpected(platform::FileReadError{platform::FileReadError::Kind::not_text, 0});
    return std::move(*text);
}

std::string os_reason(int errnum) { return platform::os_reason(errnum); }

std::string os_reason(const std::error_code& error) {
    // Operating system codes use the same "(os error N)" form as plain errno values; other
    // categories keep their own message.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_reason(error.value());
    return error.message();
}

std::expected<void, ReplaceError> replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                                               std::string_view bytes) {
    auto lock = lock_for(target);
    std::lock_guard guard(*lock);
    if (auto written = write_synced(temp, bytes); !written)
        return std::unexpected(ReplaceError{ReplaceError::Step::write, written.error(), std::nullopt});
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ReplaceError failure{ReplaceError::Step::rename, os_reason(errno), std::nullopt};
        // The rename's reason stays in `reason`; a second reason is recorded only when the
        // temporary cannot be removed.
        if (::unlink(temp.c_str()) != 0) failure.cleanup_reason = os_reason(errno);
        return std::unexpected(std::move(failure));
    }
    // The rename itself reaches the disk only with its folder.
    sync_folder(target.parent_path());
    return {};
}

}  // namespace korimel::files

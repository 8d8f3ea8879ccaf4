/*
 * Installs a verified release archive beside the running version, switches the install root's
 * `current` link to it, and later prunes the versions that link no longer names. `install_release`
 * checks the version text, confirms through `replaceable_root` that the executable sits writable
 * in `<root>/versions/<v>/bin`, unpacks into a per-process incoming folder, checks and flushes the
 * tree, moves it to an unused name with `place`, then renames a fresh link over `current`.
 */
#include "korimel/updates/install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "korimel/updates/version.hpp"

namespace korimel::updates {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIncomingPrefix = ".incoming-";

UpdaterFailure install_failure(std::string text) { return {FailureGroup::other, std::move(text)}; }

// A failed open or fsync gives false; the descriptor is closed either way.
bool sync_path(const fs::path& path, bool directory) {
    int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Every file and folder of the tree on disk before the switch names it.
bool sync_tree(const fs::path& top) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Symlinks are skipped, since opening one would reach its target, which may lie outside
        // the tree or not exist.
        if (it->is_symlink(ec)) continue;
        if (!sync_path(it->path(), it->is_directory(ec))) return false;
    }
    // An iteration error ends the loop and makes the result false; the top folder is flushed last.
    return !ec && sync_path(top, true);
}

// A folder of its own for the unpacked tree: `versions/<version>`, or `<version>~<n>` when that
// name is taken (by the tree `current` names, say), so no tree that a link may name is ever
// replaced. The old one goes at the next good start.
std::expected<fs::path, std::string> place(const fs::path& incoming, const fs::path& versions,
                                           const std::string& version) {
    constexpr int kNames = 1000;
    for (int n = 1; n <= kNames; ++n) {
        const fs::path target = versions / (n == 1 ? version : fmt::format("{}~{}", version, n));
        // With RENAME_NOREPLACE a taken name fails instead of being overwritten: for version 1.2.0
        // with `1.2.0` taken, the tree lands at `1.2.0~2`.
        int renamed = ::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        // NOTE: a file system without the flag: one installer at a time, so a look first does.
        if (renamed != 0 && errno == EINVAL) {
            std::error_code ec;
            if (fs::exists(fs::symlink_status(target, ec))) continue;
            renamed = ::rename(incoming.c_str(), target.c_str());
        }
        if (renamed == 0) return target;
        // EEXIST or ENOTEMPTY moves on to the next name; any other error ends the search at once,
        // and after 1000 taken names the folder is reported full.
        if (errno != EEXIST && errno != ENOTEMPTY)
            return std::unexpected(
                fmt::format("{} cannot be renamed: {}", incoming.string(), std::generic_category().message(errno)));
    }
    return std::unexpected(fmt::format("{} holds {} copies of version {}", versions.string(), kNames, version));
}

}  // namespace

std::optional<InstallRoot> find_install_root(const fs::path& running_executable) {
    std::error_code ec;
    // Resolving links means a program started through `current/bin/...` yields its real
    // `versions/<v>/bin` path.
    const fs::path exe = fs::canonical(running_executable, ec);
    if (ec) return std::nullopt;
    const fs::path bin = exe.parent_path();
    const fs::path version_dir = bin.parent_path();
    const fs::path versions = version_dir.parent_path();
    if (bin.filename() != "bin" || versions.filename() != "versions") return std::nullopt;
    const fs::path root = versions.parent_path();
    // A folder shaped alike but without a `current` symlink at its root is not an install root.
    if (!fs::is_symlink(root / "current", ec)) return std::nullopt;
    return InstallRoot{root, version_dir};
}

std::expected<InstallRoot, std::string> replaceable_root(const fs::path& running_executable) {
    if (running_executable.empty()) return std::unexpected("the running program is not known");
    auto found = find_install_root(running_executable);
    if (!found)
        return std::unexpected(
            fmt::format("{} is not in an install root with a current link; this copy cannot replace itself",
                        running_executable.string()));
    const fs::path versions = found->root / "versions";
    // Both folders are checked for write permission before anything is unpacked.
    if (::access(versions.c_str(), W_OK) != 0 || ::access(found->root.c_str(), W_OK) != 0)
        return std::unexpected(fmt::format("the install root {} cannot be written", found->root.string()));
    return *found;
}

std::expected<fs::path, UpdaterFailure> install_release(const fs::path& running_executable, const std::string& version,
                                                        const fs::path& archive, std::uint64_t max_bytes) {
    // The version names folders: nothing but a version may.
    if (!parse_semantic_version(version))
        return std::unexpected(install_failure(fmt::format("{} is not a version", version)));
    auto found = replaceable_root(running_executable);
    if (!found) return std::unexpected(install_failure(found.error()));
    const fs::path root = found->root;
    const fs::path versions = root / "versions";

    std::error_code ec;
    // The process id keeps the folder name per process; a leftover of that name from an earlier
    // run is removed first.
    const fs::path incoming = versions / fmt::format("{}{}-{}", kIncomingPrefix, version, ::getpid());
    fs::remove_all(incoming, ec);
    if (!fs::create_directory(incoming, ec))
        return std::unexpected(
            install_failure(fmt::format("{} cannot be created: {}", incoming.string(), ec.message())));
    // Removes the folder made so far and wraps the text as an install failure; once `place` has
    // succeeded, the folder removed is the placed target, not `incoming`.
    auto abandon = [&](const fs::path& made, std::string text) {
        std::error_code ignored;
        fs::remove_all(made, ignored);
        return std::unexpected(install_failure(std::move(text)));
    };

    if (auto unpacked = unpack_release(archive, incoming, max_bytes); !unpacked)
        return abandon(incoming, unpacked.error());
    const fs::path new_exe = fs::path("bin") / running_executable.filename();
    // The tree must hold an executable under the running one's name, or the returned path would
    // name nothing runnable.
    if (!fs::is_regular_file(incoming / new_exe, ec) || ::access((incoming / new_exe).c_str(), X_OK) != 0)
        return abandon(incoming, fmt::format("the release holds no {}", new_exe.string()));
    if (!sync_tree(incoming)) return abandon(incoming, "the unpacked release could not be flushed to disk");

    auto target = place(incoming, versions, version);
    if (!target) return abandon(incoming, target.error());
    // Flushing the versions folder makes the rename done by `place` durable.
    if (!sync_path(versions, true)) return abandon(*target, "the unpacked release could not be flushed to disk");

    // The switch: a new link beside `current`, renamed over it in one step.
    const fs::path link = root / ".current.new";
    fs::remove(link, ec);
    fs::create_directory_symlink(fs::path("versions") / target->filename(), link, ec);
    // The rename replaces the existing `current` link in one step, so readers see either the old
    // target or the new one.
    if (!ec) fs::rename(link, root / "current", ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(link, ignored);
        return abandon(*target, fmt::format("the current link cannot be replaced: {}", ec.message()));
    }
    // A failed flush here is ignored: the switch has already happened.
    sync_path(root, true);
    return root / "current" / new_exe;
}

void remove_old_versions(const fs::path& running_executable) {
    auto found = find_install_root(running_executable);
    if (!found) return;
    std::error_code ec;
    const fs::path current = fs::canonical(found->root / "current", ec);
    // Pruning runs only when this program is the version `current` names, so a copy started from
    // an older folder never deletes the new one.
    if (ec || !fs::equivalent(current, found->running_version_dir, ec)) return;
    for (const auto& entry : fs::directory_iterator(found->root / "versions", ec)) {
        std::error_code each;
        // Only the entry `current` resolves to is kept; every other entry, incoming folders
        // included, is removed, and a failure on one is skipped.
        if (fs::equivalent(entry.path(), current, each)) continue;
        fs::remove_all(entry.path(), each);
    }
}

}  // namespace korimel::updates

#include "korimel/updates/install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <system_error>

extern char** environ;

namespace korimel::updates {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIncomingPrefix = ".incoming-";

UpdaterFailure install_failure(std::string text) { return {FailureGroup::other, std::move(text)}; }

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
        if (it->is_symlink(ec)) continue;
        if (!sync_path(it->path(), it->is_directory(ec))) return false;
    }
    return !ec && sync_path(top, true);
}

// The system's tar; the archive was verified before it gets here.
std::expected<void, std::string> unpack(const fs::path& archive, const fs::path& into) {
    std::vector<std::string> args = {"tar", "-xzf", archive.string(), "-C", into.string(), "--no-same-owner"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "tar", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::unexpected(fmt::format("tar could not be started: {}", std::generic_category().message(rc)));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("the archive could not be unpacked");
    return {};
}

}  // namespace

std::optional<InstallRoot> find_install_root(const fs::path& running_executable) {
    std::error_code ec;
    const fs::path exe = fs::canonical(running_executable, ec);
    if (ec) return std::nullopt;
    const fs::path bin = exe.parent_path();
    const fs::path version_dir = bin.parent_path();
    const fs::path versions = version_dir.parent_path();
    if (bin.filename() != "bin" || versions.filename() != "versions") return std::nullopt;
    const fs::path root = versions.parent_path();
    if (!fs::is_symlink(root / "current", ec)) return std::nullopt;
    return InstallRoot{root, version_dir};
}

std::expected<fs::path, UpdaterFailure> install_release(const fs::path& running_executable, const std::string& version,
                                                        const fs::path& archive) {
    auto found = find_install_root(running_executable);
    if (!found)
        return std::unexpected(install_failure(
            fmt::format("{} is not in an install root with a current link; this copy cannot replace itself",
                        running_executable.string())));
    const fs::path root = found->root;
    const fs::path versions = root / "versions";
    if (::access(versions.c_str(), W_OK) != 0 || ::access(root.c_str(), W_OK) != 0)
        return std::unexpected(install_failure(fmt::format("the install root {} cannot be written", root.string())));

    std::error_code ec;
    const fs::path incoming = versions / fmt::format("{}{}-{}", kIncomingPrefix, version, ::getpid());
    fs::remove_all(incoming, ec);
    if (!fs::create_directory(incoming, ec))
        return std::unexpected(
            install_failure(fmt::format("{} cannot be created: {}", incoming.string(), ec.message())));
    auto abandon = [&](std::string text) {
        std::error_code ignored;
        fs::remove_all(incoming, ignored);
        return std::unexpected(install_failure(std::move(text)));
    };

    if (auto unpacked = unpack(archive, incoming); !unpacked) return abandon(unpacked.error());
    const fs::path new_exe = fs::path("bin") / running_executable.filename();
    if (!fs::is_regular_file(incoming / new_exe, ec) || ::access((incoming / new_exe).c_str(), X_OK) != 0)
        return abandon(fmt::format("the release holds no {}", new_exe.string()));
    if (!sync_tree(incoming)) return abandon("the unpacked release could not be flushed to disk");

    const fs::path target = versions / version;
    if (fs::exists(target, ec)) {
        if (fs::equivalent(target, found->running_version_dir, ec))
            return abandon(fmt::format("version {} is the running one", version));
        fs::remove_all(target, ec);
    }
    fs::rename(incoming, target, ec);
    if (ec) return abandon(fmt::format("{} cannot be renamed: {}", incoming.string(), ec.message()));

    // The switch: a new link beside `current`, renamed over it in one step.
    const fs::path link = root / ".current.new";
    fs::remove(link, ec);
    fs::create_directory_symlink(fs::path("versions") / version, link, ec);
    if (!ec) fs::rename(link, root / "current", ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::remove_all(target, ignored);
        return std::unexpected(install_failure(fmt::format("the current link cannot be replaced: {}", ec.message())));
    }
    sync_path(root, true);
    return root / "current" / new_exe;
}

void remove_old_versions(const fs::path& running_executable) {
    auto found = find_install_root(running_executable);
    if (!found) return;
    std::error_code ec;
    const fs::path current = fs::canonical(found->root / "current", ec);
    if (ec || !fs::equivalent(current, found->running_version_dir, ec)) return;
    for (const auto& entry : fs::directory_iterator(found->root / "versions", ec)) {
        std::error_code each;
        if (fs::equivalent(entry.path(), current, each)) continue;
        fs::remove_all(entry.path(), each);
    }
}

}  // namespace korimel::updates

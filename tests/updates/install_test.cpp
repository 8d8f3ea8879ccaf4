// Installation into a temporary install root: the switch of `current`, the failures that must
// leave the running version as it was, archives that try to write or point outside the tree,
// and installers killed at random points.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "korimel/updates/install.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace korimel::updates;
using namespace updates_test;

namespace {

void write(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// One entry of an archive written with libarchive: a file, a folder, a link (hard when `hard`), or
// any other type.
struct Entry {
    std::string name;
    unsigned type = AE_IFREG;
    std::string content;
    std::string link;
    bool hard = false;
};

void write_archive(const fs::path& out, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.type == AE_IFDIR || e.name.starts_with("bin/") ? 0755 : 0644);
        if (e.hard) archive_entry_set_hardlink(entry, e.link.c_str());
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        if (e.type == AE_IFREG && !e.hard) archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
        if (!e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Every file, folder and link under `top`, as "path" (file: "path=content", link:
// "path->target"), in order.
std::vector<std::string> listing(const fs::path& top) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto name = fs::relative(it->path(), top).string();
        if (it->is_symlink()) {
            out.push_back(name + "->" + fs::read_symlink(it->path()).string());
        } else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            out.push_back(name + "=" + std::string(std::istreambuf_iterator<char>(in), {}));
        } else {
            out.push_back(name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Install : ::testing::Test {
    TempDir dir{"korimel-install"};
    fs::path root;
    fs::path running;

    void SetUp() override { make_root(dir.path / "root"); }
    void make_root(const fs::path& at) {
        root = at;
        running = root / "versions" / "0.3.0" / "bin" / "korimel-desktop";
        write(running, "#!/bin/sh\necho 0.3.0\n", true);
        fs::create_directory_symlink("versions/0.3.0", root / "current");
    }
    // A release archive of `tree` as the packaging script makes it.
    fs::path archive(const std::string& name, bool with_executable = true) {
        const fs::path tree = dir.path / ("tree-" + name);
        if (with_executable) write(tree / "bin" / "korimel-desktop", "#!/bin/sh\necho 1.2.0\n", true);
        write(tree / "share" / "korimel" / "legal" / "LICENSE.txt", "licence");
        const fs::path out = dir.path / (name + ".tar.gz");
        const std::string command = "tar -czf '" + out.string() + "' -C '" + tree.string() + "' .";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return out;
    }
    std::string current() { return fs::read_symlink(root / "current").string(); }
    // Anything under the test's folder whose name says it escaped from the tree.
    std::vector<std::string> escaped() {
        std::vector<std::string> found;
        for (auto it = fs::recursive_directory_iterator(dir.path); it != fs::recursive_directory_iterator(); ++it)
            if (it->path().filename().string().starts_with("escaped")) found.push_back(it->path().string());
        return found;
    }
    bool leftovers() {
        for (auto& e : fs::directory_iterator(root / "versions"))
            if (e.path().filename().string().starts_with(".incoming-")) return true;
        return fs::exists(fs::symlink_status(root / ".current.new"));
    }
};

}  // namespace

TEST_F(Install, SwitchesCurrentAndKeepsTheOldVersionUntilTheNextStart) {
    auto installed = install_release(running, "1.2.0", archive("good"));
    ASSERT_TRUE(installed) << installed.error().text;
    EXPECT_EQ(*installed, root / "current" / "bin" / "korimel-desktop");
    EXPECT_EQ(current(), "versions/1.2.0");
    EXPECT_TRUE(fs::exists(root / "current" / "share" / "korimel" / "legal" / "LICENSE.txt"));
    EXPECT_TRUE(fs::exists(running)) << "the running version stays until the next start";
    EXPECT_FALSE(leftovers());

    remove_old_versions(running);  // the old copy is not current: it removes nothing
    EXPECT_TRUE(fs::exists(running));
    remove_old_versions(root / "versions" / "1.2.0" / "bin" / "korimel-desktop");
    EXPECT_FALSE(fs::exists(root / "versions" / "0.3.0"));
    EXPECT_TRUE(fs::exists(root / "versions" / "1.2.0" / "bin" / "korimel-desktop"));
}

TEST_F(Install, FailuresLeaveTheRunningVersionCurrent) {
    const fs::path good = archive("good");
    const fs::path torn = dir.path / "torn.tar.gz";
    {
        std::ifstream in(good, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::ofstream(torn, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    write(dir.path / "build" / "bin" / "korimel-desktop", "#!/bin/sh\n", true);
    const struct {
        const char* name;
        fs::path executable;
        fs::path archive;
    } cases[] = {
        {"torn archive", running, torn},
        {"archive without the program", running, archive("empty", false)},
        {"a build tree, not an install root", dir.path / "build" / "bin" / "korimel-desktop", good},
        {"archive missing", running, dir.path / "nowhere.tar.gz"},
    };
    for (const auto& c : cases) {
        auto installed = install_release(c.executable, "1.2.0", c.archive);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(reason_for(installed.error().group, UpdateStep::install), UpdateFailure::install) << c.name;
        EXPECT_EQ(current(), "versions/0.3.0") << c.name;
        EXPECT_FALSE(fs::exists(root / "versions" / "1.2.0")) << c.name;
        EXPECT_FALSE(leftovers()) << c.name;
    }
}

// An install root the user cannot write (a system package's): run as an ordinary user, the
// superuser's installation goes to a child that gives up its rights first.
TEST_F(Install, AnUnwritableRootFails) {
    const fs::path good = archive("good");
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    auto attempt = [&]() -> std::optional<UpdateFailure> {
        auto installed = install_release(running, "1.2.0", good);
        if (installed) return std::nullopt;
        return reason_for(installed.error().group, UpdateStep::install);
    };
    std::optional<UpdateFailure> reason;
    if (::geteuid() != 0) {
        fs::permissions(root / "versions", fs::perms::owner_read | fs::perms::owner_exec);
        reason = attempt();
        fs::permissions(root / "versions", fs::perms::owner_all);
    } else {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
            auto r = attempt();
            ::_exit(!r ? 0 : *r == UpdateFailure::install ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 9) << "could not become an ordinary user";
        ASSERT_NE(WEXITSTATUS(status), 0) << "the installation succeeded";
        reason = WEXITSTATUS(status) == 1 ? UpdateFailure::install : UpdateFailure::network;
    }
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, UpdateFailure::install);
    EXPECT_EQ(current(), "versions/0.3.0");
    EXPECT_FALSE(fs::exists(root / "versions" / "1.2.0"));
}

// The tree `current` names is never replaced in place: a release of its version goes into a
// folder of its own, and the old folder goes at the next start from the new one.
TEST_F(Install, ReinstallingTheCurrentVersionUsesAFolderOfItsOwn) {
    const fs::path good = archive("good");
    ASSERT_TRUE(install_release(running, "1.2.0", good));
    const auto first = listing(root / "versions" / "1.2.0");
    auto again = install_release(running, "1.2.0", good);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(current(), "versions/1.2.0~2");
    EXPECT_EQ(listing(root / "versions" / "1.2.0"), first) << "the tree that was current is whole";
    EXPECT_EQ(listing(root / "current"), first);
    EXPECT_FALSE(leftovers());

    remove_old_versions(root / "current" / "bin" / "korimel-desktop");
    std::vector<std::string> versions;
    for (auto& e : fs::directory_iterator(root / "versions")) versions.push_back(e.path().filename().string());
    EXPECT_EQ(versions, std::vector<std::string>{"1.2.0~2"});
}

// Each archive holds the program and one entry that would write, or point, outside the tree or
// is no file at all; links that stay inside install.
TEST_F(Install, ArchivesThatReachOutsideTheTreeAreRefused) {
    constexpr std::uint64_t kLimit = 4096;
    const std::vector<Entry> program = {{.name = "bin", .type = AE_IFDIR},
                                        {.name = "bin/korimel-desktop", .content = "#!/bin/sh\necho 1.2.0\n"},
                                        {.name = "share/korimel/legal/LICENSE.txt", .content = "licence"}};
    const std::string outside = (dir.path / "escaped-absolute").string();
    const struct {
        const char* name;
        std::vector<Entry> entries;
    } refused[] = {
        {"absolute name", {{.name = outside, .content = "x"}}},
        {"climbs out with ..", {{.name = "../../../escaped-dotdot", .content = "x"}}},
        {".. inside the name", {{.name = "bin/../../escaped-inner", .content = "x"}}},
        {"link to an absolute place", {{.name = "share/escaped-link", .type = AE_IFLNK, .link = dir.path.string()}}},
        {"link above the top", {{.name = "share/escaped-up", .type = AE_IFLNK, .link = "../.."}}},
        {"link climbing back out of a link",
         {{.name = "here", .type = AE_IFLNK, .link = "."},
          {.name = "escaped-loop", .type = AE_IFLNK, .link = "here/here/here/../../.."}}},
        {"file written through a link",
         {{.name = "lib", .type = AE_IFLNK, .link = "share"}, {.name = "lib/escaped-through", .content = "x"}}},
        {"hard link to an absolute place", {{.name = "escaped-hard", .link = outside, .hard = true}}},
        {"hard link to a link",
         {{.name = "share/korimel/up", .type = AE_IFLNK, .link = "../.."},
          {.name = "escaped-hard-to-link", .link = "share/korimel/up", .hard = true}}},
        {"a link over an earlier file",
         {{.name = "share/korimel/up", .content = "x"},
          {.name = "share/korimel/up", .type = AE_IFLNK, .link = "../.."},
          {.name = "escaped-hard-to-link", .link = "share/korimel/up", .hard = true}}},
        {"device file", {{.name = "escaped-device", .type = AE_IFCHR}}},
        {"FIFO", {{.name = "escaped-fifo", .type = AE_IFIFO}}},
        {"the top as a link", {{.name = ".", .type = AE_IFLNK, .link = dir.path.string()}}},
        {"an entry beyond the limit", {{.name = "escaped-big", .content = std::string(kLimit + 1, 'x')}}},
        {"a total beyond the limit",
         {{.name = "half", .content = std::string(kLimit / 2, 'x')},
          {.name = "escaped-rest", .content = std::string(kLimit / 2, 'x')}}},
    };
    for (const auto& c : refused) {
        auto entries = program;
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const fs::path hostile = dir.path / "hostile.tar.gz";
        write_archive(hostile, entries);
        ASSERT_FALSE(install_release(running, "1.2.0", hostile, kLimit)) << c.name;
        EXPECT_EQ(escaped(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(current(), "versions/0.3.0") << c.name;
        EXPECT_FALSE(fs::exists(root / "versions" / "1.2.0")) << c.name;
        EXPECT_FALSE(leftovers()) << c.name;
    }

    auto entries = program;
    entries.push_back({.name = "share/icons/LICENSE.txt", .type = AE_IFLNK, .link = "../korimel/legal/LICENSE.txt"});
    entries.push_back({.name = "lib", .type = AE_IFLNK, .link = "share/korimel"});
    entries.push_back({.name = "bin/korimel", .link = "bin/korimel-desktop", .hard = true});
    const fs::path inside = dir.path / "inside.tar.gz";
    write_archive(inside, entries);
    auto installed = install_release(running, "1.2.0", inside, kLimit);
    ASSERT_TRUE(installed) << installed.error().text;
    EXPECT_EQ(fs::canonical(root / "current" / "share" / "icons" / "LICENSE.txt"),
              fs::canonical(root / "versions" / "1.2.0" / "share" / "korimel" / "legal" / "LICENSE.txt"));
    EXPECT_TRUE(fs::exists(root / "current" / "lib" / "legal" / "LICENSE.txt"));
    EXPECT_TRUE(fs::equivalent(root / "current" / "bin" / "korimel", root / "current" / "bin" / "korimel-desktop"));
}

// An installer killed at any point leaves `current` naming a whole tree, even when it installs
// the version `current` already names; the next start from `current` drops what was left.
TEST_F(Install, AKilledInstallationLeavesCurrentWhole) {
    // Many small files make the unpacking long enough to be cut in every step. Where a memory
    // file system is at hand, flushing costs nothing and the steps after the unpacking weigh
    // as much as it does.
    std::vector<Entry> entries = {{.name = "bin/korimel-desktop", .content = "#!/bin/sh\necho 1.2.0\n"}};
    for (int i = 0; i < 300; ++i)
        entries.push_back({.name = "share/korimel/part" + std::to_string(i / 30) + "/file" + std::to_string(i),
                           .content = std::string(512, static_cast<char>('a' + i % 26))});
    std::optional<TempDir> memory;
    if (::access("/dev/shm", W_OK) == 0) {
        memory.emplace("korimel-install-kill", "/dev/shm");
        make_root(memory->path / "root");
    }
    const fs::path release = dir.path / "release.tar.gz";
    write_archive(release, entries);
    ASSERT_TRUE(install_release(running, "1.2.0", release));
    const auto whole = listing(root / "current");
    ASSERT_EQ(whole.size(), entries.size() + 13);  // and bin, share, share/korimel, ten part folders

    // One installation left to finish, to know how long the whole takes here.
    auto install_in_child = [&] {
        pid_t child = ::fork();
        if (child == 0) ::_exit(install_release(running, "1.2.0", release) ? 0 : 1);
        return child;
    };
    const auto started = std::chrono::steady_clock::now();
    pid_t child = install_in_child();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto whole_time =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> at(0, whole_time.count());
    for (int run = 0; run < 150; ++run) {
        // What the runs before left, but the running version and the current one (the memory
        // file system is small and shared).
        for (auto& e : fs::directory_iterator(root / "versions"))
            if (e.path().filename() != "0.3.0" && e.path().filename() != fs::path(current()).filename())
                fs::remove_all(e.path());
        child = install_in_child();
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(listing(root / "current"), whole) << "run " << run << ": current names " << current();
    }

    remove_old_versions(root / "current" / "bin" / "korimel-desktop");
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(root / "versions")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{fs::path(current()).filename().string()});
}

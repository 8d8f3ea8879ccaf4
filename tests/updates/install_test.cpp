// Installation into a temporary install root: the switch of `current`, and the failures that
// must leave the running version as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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

struct Install : ::testing::Test {
    TempDir dir{"korimel-install"};
    fs::path root = dir.path / "root";
    fs::path running = root / "versions" / "0.3.0" / "bin" / "korimel-desktop";

    void SetUp() override {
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

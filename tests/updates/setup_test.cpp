// The updates area as start-up builds it: what is left in the download folder, and whether this
// copy is offered updates at all, as the page's update_info reads it.
#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "korimel/setup.hpp"
#include "korimel/updates/state.hpp"
#include "platform/credentials.hpp"
#include "platform/services.hpp"
#include "support.hpp"
#include "support/fake_app_handle.hpp"
#include "support/invoke.hpp"

namespace fs = std::filesystem;
using namespace korimel;
using namespace updates_test;

namespace {

// Each test gets its own temporary folder with the app's data folder inside it, and asks the
// dispatcher for commands as the page would.
struct UpdatesAtStart : ::testing::Test {
    TempDir dir{"korimel-updates-start"};
    std::shared_ptr<korimel::testing::FakeAppHandle> app = std::make_shared<korimel::testing::FakeAppHandle>();
    commands::Dispatcher dispatcher;

    // The data folder is set before any start, and the first test expects the download folder
    // under it as data/updates.
    void SetUp() override {
        app->data = dir.path / "data";
        // As the shell does once the updater is configured; nothing in this program clears it.
        updates::enable_updates();
    }
    // Builds the whole state with fresh services and in-memory credentials on each call, an
    // updater config pointing at a reserved .invalid host, and the given executable; a failed
    // build records a test failure and yields nullptr.
    std::shared_ptr<Korimel> start(const fs::path& executable) {
        auto services = std::make_shared<platform::Services>();
        services->credentials = std::make_shared<platform::MemoryCredentialStore>();
        auto ko = build_state(
            SetupInputs{.app = app,
                        .services = services,
                        .package_version = KORIMEL_VERSION,
                        .bundle_id = "com.korimel.desktop",
                        .updater = {{"endpoints", {"https://updates.invalid/{{target}}/{{arch}}/{{current_version}}"}},
                                    {"pubkey", release_key()}},
                        .executable = executable});
        EXPECT_TRUE(ko) << ko.error().message;
        return ko ? *ko : nullptr;
    }
    // Invokes a command by name with an empty argument object for the main window and dereferences
    // the answer unchecked.
    commands::Answer call(const std::shared_ptr<Korimel>& ko, std::string_view name) {
        return *korimel::testing::invoke(dispatcher, name, nlohmann::json::object(),
                                         commands::Context{app, nullptr, ko, nullptr, "main"});
    }
    // Writes a small shell script as the program and makes it executable by its owner; the folders
    // around it are what each case varies.
    static fs::path program(const fs::path& bin) {
        fs::create_directories(bin);
        std::ofstream(bin / "korimel-desktop") << "#!/bin/sh\n";
        fs::permissions(bin / "korimel-desktop", fs::perms::owner_all);
        return bin / "korimel-desktop";
    }
};

}  // namespace

// Both a kept archive and a cut-short .part file must be gone after start; the folder may be
// removed or left empty.
TEST_F(UpdatesAtStart, TheDownloadFolderIsEmptied) {
    const fs::path downloads = dir.path / "data" / "updates";
    fs::create_directories(downloads);
    std::ofstream(downloads / "1.2.0.tar.gz") << "a release never installed";
    std::ofstream(downloads / "1.3.0.tar.gz.part") << "a download cut short";
    auto ko = start(program(dir.path / "build" / "bin"));
    ASSERT_TRUE(ko);
    EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads));
}

TEST_F(UpdatesAtStart, OnlyACopyThatCanReplaceItselfIsOfferedUpdates) {
    const fs::path root = dir.path / "root";
    const fs::path installed = program(root / "versions" / "0.3.0" / "bin");
    // The link target is relative, so current resolves to root/versions/0.3.0, beside the versions
    // folder.
    fs::create_directory_symlink("versions/0.3.0", root / "current");
    const fs::path unlinked = program(dir.path / "no-current" / "versions" / "0.3.0" / "bin");
    // Only a program inside versions/<version>/bin with a current link beside versions is offered
    // updates, whether started by its own path or through current; a build tree, a versions folder
    // with no link, and an empty path are not.
    const struct {
        const char* name;
        fs::path executable;
        bool enabled;
    } cases[] = {
        {"an installed copy", installed, true},
        {"the same, started through current", root / "current" / "bin" / "korimel-desktop", true},
        {"a build tree", program(dir.path / "build" / "bin"), false},
        {"versions without a current link", unlinked, false},
        {"no program known", fs::path(), false},
    };
    for (const auto& c : cases) {
        auto ko = start(c.executable);
        ASSERT_TRUE(ko) << c.name;
        EXPECT_EQ(call(ko, "update_info").value["enabled"], c.enabled) << c.name;
        // Copies offered updates are not asked to download here; every other copy must refuse with
        // the fixed message.
        if (c.enabled) continue;
        auto refused = call(ko, "update_download");
        EXPECT_EQ(refused.value["message"], "This build does not update itself.") << c.name;
    }
}

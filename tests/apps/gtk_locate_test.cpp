// "Locate…" with the real GTK dialog on a private X server: the artist picks the install's
// folder, the helper checks it, and the choice is saved.
#include <gtk/gtk.h>

#include <future>

#include "support.hpp"
#include "support/private_display.hpp"
#include "workspaces/fixture.hpp"

namespace korimel::test {
namespace {

using namespace korimel::testing;

// Drives the "apps_locate" command end to end through the real GTK folder chooser on a private
// display. It builds a fake Houdini install whose script prints a version, installs the GTK folder
// picker, and dispatches the command. It then finds the dialog, points it at the install, accepts
// it, and checks three things: the answer, the helper's start arguments and the path saved in the
// store. The command's result arrives later, so every wait spins the main loop instead of
// blocking.
TEST_F(AppsTest, LocateAnsweredThroughTheRealFolderDialog) {
    PrivateDisplay display;
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS") ?: "disabled:", 1);
    // The display or GTK may be missing on the machine running the tests; the test is then skipped
    // rather than failed.
    if (!display.ready() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display for GTK";

    const auto install = folder.root / "opt" / "hfs20.0";
    std::filesystem::create_directories(install / "bin");
    // The version the answer must report is the text this script echoes.
    std::ofstream(install / "bin" / "houdini") << "#!/bin/sh\necho 'Houdini 20.0.506'\n";
    std::filesystem::permissions(install / "bin" / "houdini", std::filesystem::perms::owner_all);
    // The GTK picker is given post_to_main, so the dialog's result is handed back through the main
    // loop that spin_until turns.
    services->folder_picker = platform::make_gtk_folder_picker(post_to_main);

    // The dispatch returns before the dialog is answered: located is polled further down, not
    // waited on here.
    auto located = *korimel::testing::dispatch_checked(dispatcher, "apps_locate", {{"id", "houdini"}},
                                                       commands::Context{app, services, ko, &rt, "main"});

    GtkFileChooserDialog* dialog = nullptr;
    // The dialog exists only once the main loop has run; it is found by its title.
    ASSERT_TRUE(spin_until([&] { return (dialog = find_dialog("Locate the app")) != nullptr; }));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // The chooser changes folder asynchronously, so the test waits until it reports the install
    // before accepting; accepting sooner could return the previous folder.
    gtk_file_chooser_set_current_folder(chooser, install.c_str());
    ASSERT_TRUE(spin_until([&] {
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        // GTK may return null and hands over an owned string, hence the null check and g_free.
        bool there = current && install == current;
        g_free(current);
        return there;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // A zero wait only polls, so the main loop keeps turning while the answer is still pending.
    ASSERT_TRUE(spin_until([&] { return located.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

    auto answer = located.get();
    ASSERT_EQ(answer.kind, Kind::ok) << answer.value.dump();
    EXPECT_EQ(answer.value["ok"], true);
    EXPECT_EQ(answer.value["install"]["executable"], (install / "bin" / "houdini").string());
    EXPECT_EQ(answer.value["install"]["version"], "20.0.506");
    // The fifth argument of the helper's latest start is the chosen folder, which shows the helper
    // was asked to check that folder.
    EXPECT_EQ(folder.starts().back()["argv"][4], install.string());
    // The store keeps the executable inside the folder, not the folder the artist picked.
    EXPECT_EQ(store().application_paths.at("houdini"), (install / "bin" / "houdini").string());
}

}  // namespace
}  // namespace korimel::test

// The real GTK folder picker, answered through its dialog on a private X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <asio.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "fixture.hpp"
#include "platform/folder_picker.hpp"
#include "support/private_display.hpp"

using namespace korimel;
using korimel::platform::PickMode;
using namespace korimel::testing;

TEST(GtkFolderPicker, AnswersThePickedFolderOrNothing) {
    // The display object is made before any GTK call, and the environment below is set before
    // gtk_init_check runs.
    PrivateDisplay display;
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // Without a session bus GLib would start one of its own, which outlives the test.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS") ?: "disabled:", 1);
    // A display that is not ready, or a GTK that cannot initialise, skips the test rather than
    // failing it.
    if (!display.ready() || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display for GTK";

    korimel::testing::TempDir dir;
    std::filesystem::create_directories(dir / "shows" / "hero");
    // Dialogs are found and answered from this thread, the one that initialised GTK, while the
    // picker's coroutines run on the worker thread's io_context.
    auto picker = platform::make_gtk_folder_picker(post_to_main);
    asio::io_context io;
    // The guard keeps io.run() from returning between picks, when no coroutine is pending. It is
    // released at the end so the worker can be joined.
    auto work = asio::make_work_guard(io);
    std::thread worker([&] { io.run(); });

    // Each pick is spawned with use_future, so this thread can test for an answer with a zero wait
    // and only call get() once it is ready.
    auto pick = [&](std::string title, PickMode mode) {
        return asio::co_spawn(io, picker->pick_folder(std::move(title), mode, {}), asio::use_future);
    };

    // Folders mode, answered with a folder.
    auto chosen = pick("Choose a project folder", PickMode::folders);
    GtkFileChooserDialog* dialog = nullptr;
    // The dialog opens asynchronously, so it is looked up by the title passed to the pick until it
    // appears.
    ASSERT_TRUE(spin_until([&] { return (dialog = find_dialog("Choose a project folder")) != nullptr; }));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Folders mode must give a single-selection folder chooser that may create folders.
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_TRUE(gtk_file_chooser_get_create_folders(chooser));
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
    gtk_file_chooser_set_current_folder(chooser, (dir / "shows" / "hero").c_str());
    // The chooser loads the folder before it reports it, as it would for the artist.
    ASSERT_TRUE(spin_until([&] {
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        bool there = current && (dir / "shows" / "hero") == current;
        g_free(current);
        return there;
    }));
    // Accepting with no file selected must answer the current folder set above.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(spin_until([&] { return chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(chosen.get(), std::optional(dir / "shows" / "hero"));

    // Files mode, cancelled.
    auto cancelled = pick("Locate Blender", PickMode::files);
    ASSERT_TRUE(spin_until([&] { return (dialog = find_dialog("Locate Blender")) != nullptr; }));
    // Files mode opens the plain open-file chooser.
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
    // Cancelling must complete the pick with no path, not with an exception from get().
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([&] { return cancelled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(cancelled.get(), std::nullopt);

    // Opened in a given folder, then closed without an answer.
    auto closed = asio::co_spawn(
        io, picker->pick_folder("Choose where projects are saved", PickMode::folders, dir / "shows"), asio::use_future);
    // The folder passed as the third argument must become the chooser's current folder.
    ASSERT_TRUE(spin_until([&] { return (dialog = find_dialog("Choose where projects are saved")) != nullptr; }));
    EXPECT_TRUE(spin_until([&] {
        gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        bool there = current && (dir / "shows") == current;
        g_free(current);
        return there;
    }));
    // DELETE_EVENT is the response for closing the window, and it answers nothing, just as cancel
    // does.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    ASSERT_TRUE(spin_until([&] { return closed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(closed.get(), std::nullopt);

    // Files mode with several selections, as attaching files uses it.
    korimel::testing::write_file(dir / "plates" / "a.png", "a");
    korimel::testing::write_file(dir / "plates" / "b.exr", "b");
    // pick_files answers a list of paths rather than an optional one.
    auto files = asio::co_spawn(io, picker->pick_files("Attach files"), asio::use_future);
    ASSERT_TRUE(spin_until([&] { return (dialog = find_dialog("Attach files")) != nullptr; }));
    chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    gtk_file_chooser_set_current_folder(chooser, (dir / "plates").c_str());
    // Select-all is repeated inside the poll because the files are listed only once the folder has
    // loaded. The poll ends when exactly the two written files are selected.
    ASSERT_TRUE(spin_until([&] {
        gtk_file_chooser_select_all(chooser);
        GSList* chosen = gtk_file_chooser_get_filenames(chooser);
        const bool both = g_slist_length(chosen) == 2;
        g_slist_free_full(chosen, g_free);
        return both;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(spin_until([&] { return files.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto picked = files.get();
    // Sorted first, so the check does not depend on the order in which the chooser reports its
    // selection.
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, (std::vector<std::filesystem::path>{dir / "plates" / "a.png", dir / "plates" / "b.exr"}));

    // Dropping the guard lets io.run() return now that every pick has finished, so join does not
    // hang.
    work.reset();
    worker.join();
}

// The folder picker on GTK: the dialog lives on the main thread; its one answer reaches the
// waiting task through a one-shot channel.
#include <gtk/gtk.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/folder_picker.hpp"

namespace korimel::platform {

namespace {

using Answer = std::optional<std::filesystem::path>;
using OneShot = asio::experimental::concurrent_channel<void(asio::error_code, Answer)>;

// Owned by the dialog's signal handler: answers on a response, and answers nothing when the
// dialog goes away without one (the program quitting), so the task never waits forever.
struct PendingPick {
    std::shared_ptr<OneShot> answer;
    bool answered = false;

    void give(Answer chosen) {
        if (answered) return;
        answered = true;
        answer->try_send(asio::error_code{}, std::move(chosen));
    }
    ~PendingPick() { give(std::nullopt); }
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingPick*>(data);
    Answer chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(file);
            g_free(file);
        }
    }
    pending->give(std::move(chosen));
    g_object_unref(dialog);  // the reference taken when the dialog was made
}

void show_dialog(const std::string& title, PickMode mode, std::shared_ptr<OneShot> answer) {
    auto action = mode == PickMode::folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, mode == PickMode::folders);
    auto* pending = new PendingPick{std::move(answer)};
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending,
                          [](gpointer data, GClosure*) { delete static_cast<PendingPick*>(data); }, GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

class GtkFolderPicker final : public FolderPicker {
public:
    explicit GtkFolderPicker(std::function<void(std::function<void()>)> post_to_main)
        : post_to_main_(std::move(post_to_main)) {}

    asio::awaitable<Answer> pick_folder(std::string title, PickMode mode) override {
        auto answer = std::make_shared<OneShot>(co_await asio::this_coro::executor, 1);
        post_to_main_([title = std::move(title), mode, answer] { show_dialog(title, mode, answer); });
        auto [error, chosen] = co_await answer->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (error) co_return std::nullopt;
        co_return std::move(chosen);
    }

private:
    std::function<void(std::function<void()>)> post_to_main_;
};

}  // namespace

std::shared_ptr<FolderPicker> make_gtk_folder_picker(std::function<void(std::function<void()>)> post_to_main) {
    return std::make_shared<GtkFolderPicker>(std::move(post_to_main));
}

}  // namespace korimel::platform

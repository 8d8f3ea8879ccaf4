// The folder picker on GTK: the dialog lives on the main thread; its one answer reaches the
// waiting task through a one-shot channel. Picking several files is the same dialog in files
// mode with several selections.
#include <gtk/gtk.h>

#include <asio/this_coro.hpp>

#include "platform/folder_picker.hpp"
#include "runtime/oneshot.hpp"

namespace korimel::platform {

namespace {

using Chosen = std::vector<std::filesystem::path>;

// Owned by the dialog's signal handler. Letting go of the sender without a value (a cancel, or
// the dialog going away unanswered as the program quits) answers nothing, so the waiting task
// never waits forever.
struct PendingPick {
    runtime::OneShotSender<Chosen> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingPick*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        // Local paths only: an item that has none (a remote location) is left out.
        Chosen chosen;
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item; item = item->next) chosen.emplace_back(static_cast<const char*>(item->data));
        g_slist_free_full(files, g_free);
        if (!chosen.empty()) pending->answer.send(std::move(chosen));
    }
    pending->answer = runtime::OneShotSender<Chosen>(nullptr);  // nothing chosen: answers nothing
    g_object_unref(dialog);                                     // the reference taken when the dialog was made
}

void show_dialog(const std::string& title, PickMode mode, bool several, const std::filesystem::path& start_in,
                 runtime::OneShotSender<Chosen> answer) {
    auto action = mode == PickMode::folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, several);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, mode == PickMode::folders);
    if (!start_in.empty()) gtk_file_chooser_set_current_folder(chooser, start_in.c_str());
    auto* pending = new PendingPick{std::move(answer)};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), pending,
        [](gpointer data, GClosure*) { delete static_cast<PendingPick*>(data); }, GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

class GtkFolderPicker final : public FolderPicker {
public:
    explicit GtkFolderPicker(std::function<void(std::function<void()>)> post_to_main)
        : post_to_main_(std::move(post_to_main)) {}

    asio::awaitable<std::optional<std::filesystem::path>> pick_folder(std::string title, PickMode mode,
                                                                      std::filesystem::path start_in) override {
        auto chosen = co_await pick(std::move(title), mode, false, std::move(start_in));
        if (!chosen || chosen->empty()) co_return std::nullopt;
        co_return chosen->front();
    }

    asio::awaitable<std::vector<std::filesystem::path>> pick_files(std::string title) override {
        auto chosen = co_await pick(std::move(title), PickMode::files, true, {});
        co_return chosen ? std::move(*chosen) : Chosen{};
    }

private:
    asio::awaitable<std::optional<Chosen>> pick(std::string title, PickMode mode, bool several,
                                                std::filesystem::path start_in) {
        auto [answer, chosen] = runtime::oneshot<Chosen>(co_await asio::this_coro::executor);
        // std::function needs a copyable callable: the sender travels in a shared box.
        auto sender = std::make_shared<runtime::OneShotSender<Chosen>>(std::move(answer));
        post_to_main_([title = std::move(title), mode, several, start_in = std::move(start_in), sender] {
            show_dialog(title, mode, several, start_in, std::move(*sender));
        });
        sender.reset();
        co_return co_await chosen.receive();
    }

    std::function<void(std::function<void()>)> post_to_main_;
};

}  // namespace

std::shared_ptr<FolderPicker> make_gtk_folder_picker(std::function<void(std::function<void()>)> post_to_main) {
    return std::make_shared<GtkFolderPicker>(std::move(post_to_main));
}

}  // namespace korimel::platform

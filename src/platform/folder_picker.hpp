// The system's open dialog, shown for one answer.
#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korimel::platform {

enum class PickMode {
    folders,  // only folders can be chosen; the dialog offers to create one
    files,    // only files can be chosen
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // Shows the dialog with `title`, attached to no window, without filters, one selection; it
    // opens in `start_in` when that is given, else where the system likes. The waiting task is
    // suspended, never the main thread. Cancelling, or the dialog closing without an answer,
    // gives nothing.
    virtual asio::awaitable<std::optional<std::filesystem::path>> pick_folder(std::string title, PickMode mode,
                                                                              std::filesystem::path start_in) = 0;

    // The same dialog in files mode, several files at once, local paths only, in the dialog's
    // order; empty when cancelled. A picker that knows one selection answers that one.
    virtual asio::awaitable<std::vector<std::filesystem::path>> pick_files(std::string title) {
        auto one = co_await pick_folder(std::move(title), PickMode::files, {});
        if (!one) co_return std::vector<std::filesystem::path>{};
        co_return std::vector<std::filesystem::path>{std::move(*one)};
    }
};

// The GTK dialog (GtkFileChooserNative). `post_to_main` runs a function on the GTK main thread,
// as the shell's AppHandle::post_to_main does.
std::shared_ptr<FolderPicker> make_gtk_folder_picker(std::function<void(std::function<void()>)> post_to_main);

}  // namespace korimel::platform

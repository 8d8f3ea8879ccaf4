// The OS services the domain reaches, each behind a small interface of its own header in this
// folder. The shell makes the real ones at start-up; tests substitute fakes.
#pragma once

#include <memory>

namespace korimel::platform {

class Opener;           // opener.hpp: open files and links with their default handler, reveal
class Notifications;    // notifications.hpp: native notifications
class FolderPicker;     // folder_picker.hpp: the system open dialog
class GlobalShortcut;   // global_shortcut.hpp: the quick-entry shortcut
class QuickPane;        // quick_pane.hpp: the floating quick-entry panel (a window of the shell)
class Clipboard;        // clipboard.hpp: the system clipboard
class CredentialStore;  // credentials.hpp: secrets kept by the system (secret_service.hpp)

struct Services {
    std::shared_ptr<Opener> opener;
    std::shared_ptr<Notifications> notifications;
    std::shared_ptr<FolderPicker> folder_picker;
    std::shared_ptr<GlobalShortcut> global_shortcut;
    std::shared_ptr<QuickPane> quick_pane;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<CredentialStore> credentials;
};

}  // namespace korimel::platform

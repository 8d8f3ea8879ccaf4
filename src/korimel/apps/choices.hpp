// The artist's choices about applications on this computer: which install each uses and which
// are turned off. Kept in the workspace store and saved before a command answers; the helper
// and the executor see them through their environment when next started.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "korimel/apps/records.hpp"
#include "runtime/error.hpp"

namespace korimel {

struct Korimel;
struct WorkspaceStore;
namespace platform {
class FolderPicker;
}

inline constexpr std::string_view kChooseTheAppItself = "Choose the app itself, or the folder it is installed in.";
inline constexpr std::string_view kChooseFoundVersion = "Choose one of the versions Korimel found.";
inline constexpr std::string_view kLocateTitle = "Locate the app";

// A given path (trimmed) must be absolute and name a regular file, links followed; none, or a
// blank one, removes the choice.
Result<void> set_application_path(WorkspaceStore& store, const std::string& id, std::optional<std::string> path);
void set_application_off(WorkspaceStore& store, const std::string& id, bool off);

// The answer of a check helper that answered nothing of its own: the picked file itself when
// the helper cannot check places, else unreadable.
AppCheck check_without_answer(std::string_view id, const std::string& picked, bool helper_can_check);

// The helper's check among its output lines: the first line that reads decides, and only when
// it names `id`.
std::optional<AppCheck> find_check(std::string_view output, std::string_view id);

asio::awaitable<Result<void>> set_app_enabled(std::shared_ptr<Korimel> ko, std::string id, bool enabled);
asio::awaitable<Result<void>> choose_app(std::shared_ptr<Korimel> ko, std::string id,
                                         std::optional<std::string> executable);
// nullopt when the artist cancelled the dialog.
asio::awaitable<Result<std::optional<AppCheck>>> locate_app(std::shared_ptr<Korimel> ko,
                                                            std::shared_ptr<platform::FolderPicker> picker,
                                                            std::string id);

}  // namespace korimel

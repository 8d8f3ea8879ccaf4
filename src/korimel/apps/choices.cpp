/*
 * Applies the artist's choices for each application, the chosen executable and the off flag, to
 * the workspace store and saves it. set_app_enabled and choose_app check that the id is supported,
 * then go through change_store, which runs the change and the save under the store's lock on the
 * blocking pool. locate_app lets the artist pick a folder, asks the helper to check it with "apps
 * --check", and falls back to check_without_answer when no output line answers for the id. A check
 * that succeeds with an install becomes the chosen path and turns the app back on, in one save.
 */
#include "korimel/apps/choices.hpp"

#include <filesystem>

#include "korimel/apps/build.hpp"
#include "korimel/apps/helper.hpp"
#include "korimel/apps/state.hpp"
#include "korimel/apps/supported.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/folder_picker.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel {
namespace {

// The error_code overload gives false for a missing or unreadable path instead of throwing.
bool names_regular_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Changes the store under its lock and saves it, on the blocking pool: the lock may be waited
// for and the file is written.
template <class F>
asio::awaitable<Result<void>> change_store(std::shared_ptr<Korimel> ko, F change) {
    // ko and change are copied into the job, so it keeps them while the coroutine waits for the
    // pool.
    auto work = [ko, change]() -> Result<void> {
        return ko->workspaces->with_store([&](WorkspaceStore& store) -> Result<void> {
            // A failing change returns before the save, so the file is not written.
            KO_TRY(change(store));
            return save_workspace_store(store, ko->workspaces_path);
        });
    };
    co_return co_await runtime::run_blocking(ko->runtime->blocking_pool(), std::move(work));
}

}  // namespace

Result<void> set_application_path(WorkspaceStore& store, const std::string& id, std::optional<std::string> path) {
    // Decoded lossily, then trimmed: "  /opt/app/bin/app \n" becomes "/opt/app/bin/app". No path,
    // or only blanks, becomes empty and removes the choice.
    const std::string trimmed = path ? std::string(trim_white_space(utf8::decode_lossy(*path))) : std::string();
    if (trimmed.empty()) {
        store.application_paths.erase(id);
        return {};
    }
    // A relative path such as "bin/app" fails even when it names a file.
    if (trimmed.front() != '/' || !names_regular_file(trimmed)) return fail(ErrorKind::executor, kChooseTheAppItself);
    store.application_paths[id] = trimmed;
    return {};
}

void set_application_off(WorkspaceStore& store, const std::string& id, bool off) {
    if (off)
        store.applications_off.insert(id);
    else
        store.applications_off.erase(id);
}

AppCheck check_without_answer(std::string_view id, const std::string& picked, bool helper_can_check) {
    // A helper that can check and gave no answer found nothing readable. Otherwise the pick itself
    // is the install only when it is a regular file, so a picked folder is unreadable.
    if (helper_can_check || !names_regular_file(picked)) return unreadable_check(id);
    return AppCheck{true, std::string(id),
                    AppInstall{std::nullopt, picked, app_bundle_location(picked), "chosen", true}, std::nullopt};
}

std::optional<AppCheck> find_check(std::string_view output, std::string_view id) {
    for (const auto& line : answer_lines(output)) {
        auto check = parse_app_check(line);
        if (!check) continue;
        // Only the first line that parses decides: if it names another id, the result is nothing
        // even when a later line names this one.
        if (check->id != id) return std::nullopt;
        return std::move(*check);
    }
    return std::nullopt;
}

asio::awaitable<Result<void>> set_app_enabled(std::shared_ptr<Korimel> ko, std::string id, bool enabled) {
    KO_CO_TRY(require_supported_app(id));
    auto change = [id, enabled](WorkspaceStore& store) -> Result<void> {
        // Turning an app off adds its id to applications_off; turning it on removes it.
        set_application_off(store, id, !enabled);
        return {};
    };
    co_return co_await change_store(ko, change);
}

asio::awaitable<Result<void>> choose_app(std::shared_ptr<Korimel> ko, std::string id,
                                         std::optional<std::string> executable) {
    KO_CO_TRY(require_supported_app(id));
    // An executable must be one the last listing reported; no executable clears the choice.
    if (executable && !ko->apps->listed_executable(id, *executable))
        co_return fail(ErrorKind::validation, kChooseFoundVersion);
    auto change = [id, executable](WorkspaceStore& store) { return set_application_path(store, id, executable); };
    co_return co_await change_store(ko, change);
}

// NOTE: g++ 12 pairs this coroutine frame's sized delete with the wrong allocation function
// (-Wmismatched-new-delete); asio allocates and frees the frame through one pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Result<std::optional<AppCheck>>> locate_app(std::shared_ptr<Korimel> ko,
                                                            std::shared_ptr<platform::FolderPicker> picker,
                                                            std::string id) {
    KO_CO_TRY(require_supported_app(id));
    auto chosen = co_await picker->pick_folder(std::string(kLocateTitle), platform::PickMode::folders, {});
    // A cancelled dialog is a successful answer with no check, not an error.
    if (!chosen) co_return std::optional<AppCheck>();
    const std::string picked = utf8::decode_lossy(chosen->native());
    auto snapshot = KO_CO_TRY(snapshot_workspace_store(*ko));
    auto command = KO_CO_TRY(helper_command(*ko, {"apps", "--check", id, picked}, snapshot));
    auto asked = co_await run_helper_request(ko->apps->timings.check, std::move(command));
    // A helper that fails to start, runs past its limit or stops unexpectedly ends the command
    // with that error, with no fallback.
    auto output = KO_CO_TRY(std::move(asked));

    auto check = find_check(output.stdout_text, id);
    if (!check) {
        const auto support = helper_supports(co_await query_helper_build(ko), "apps.check");
        // can_check is false when the build lacks "apps.check", or has no command list and the
        // helper exited with 2. Example: no list and exit 2 gives false, and the picked file is
        // used as it is.
        const bool can_check = !(support == Support::no || (support == Support::unknown && output.exit_code == 2));
        if (can_check)
            log::target("korimel_lib::commands::apps")
                ->warn("Checking {} gave no answer (exit {}): {}", id, exit_text(output.exit_code),
                       trim_white_space(output.stderr_text));
        check = check_without_answer(id, picked, can_check);
    }
    // An executable that is not a regular file fails the change, nothing is saved, and the error
    // is returned instead of the check.
    if (check->ok && check->install) {
        const std::string executable = check->install->executable;
        auto change = [id, executable](WorkspaceStore& store) -> Result<void> {
            KO_TRY(set_application_path(store, id, executable));
            set_application_off(store, id, false);
            return {};
        };
        auto saved = co_await change_store(ko, change);
        KO_CO_TRY(std::move(saved));
    }
    co_return std::optional<AppCheck>(std::move(*check));
}
#pragma GCC diagnostic pop

}  // namespace korimel

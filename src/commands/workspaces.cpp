// Command bodies of the workspaces area: the project folders and the first-run setup. Each
// command learns the signed-in account first, finishes every wait (the dialog, the executor
// stop) and only then takes the store's lock, on the blocking pool, for its change and save.
#include "commands/areas.hpp"
#include "commands/dispatcher.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/executor/manager.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/first_run.hpp"
#include "korimel/workspaces/projects_root.hpp"
#include "korimel/workspaces/workspace_ops.hpp"
#include "platform/folder_picker.hpp"
#include "platform/services.hpp"
#include "platform/user_folders.hpp"
#include "runtime/runtime.hpp"

namespace korimel::commands::handlers {

namespace {

// Titles of the two native folder dialogs, and the reason given when a policy argument does not
// parse; both commands that take a policy share that reason.
constexpr std::string_view kPickProjectFolderTitle = "Choose a project folder";
constexpr std::string_view kPickProjectsRootTitle = "Choose where projects are saved";
constexpr std::string_view kNoApprovalPolicy = "not an approval policy";

// The signed-in account's id.
Result<std::string> signed_in_user(const Korimel& ko) { return ko.session->require_user_id(); }

// The state's parts these commands need; their table entries have the dispatcher answer a
// state without them.
struct Parts {
    std::shared_ptr<Korimel> ko;
    std::shared_ptr<WorkspaceState> workspaces;
};

// Dereferences ctx.ko without a check and copies both shared pointers, so the state they name
// stays alive for the whole coroutine, across every await below.
Parts parts_of(const Context& ctx) { return Parts{ctx.ko, ctx.ko->workspaces}; }

// Both helpers pass the store's Result to answer_of with the matching JSON conversion, so every
// command that returns a record or the setup status answers in one shape.
Answer workspace_answer(const Result<Workspace>& result) { return answer_of(result, workspace_json); }

Answer status_answer(const Result<SetupStatus>& result) { return answer_of(result, setup_status_json); }

// Runs a store operation, which may wait for the lock and write files, on the blocking pool.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> on_blocking_pool(const Context& ctx, F fn) {
    // The lambdas handed in capture the calling coroutine's locals by reference; that holds
    // because the caller stays suspended in this co_await, with its frame alive, until fn has
    // returned.
    co_return co_await runtime::run_blocking(ctx.runtime->blocking_pool(), std::move(fn));
}

// Reached only from the two commands whose table entries ask for Needs::folder_picker; the pointer
// is used without a null check.
std::shared_ptr<platform::FolderPicker> picker_of(const Context& ctx) { return ctx.services->folder_picker; }

// Sets one field of the account's record.
asio::awaitable<Answer> update(Context ctx, std::string id, std::function<void(Workspace&)> change) {
    // The account comes first: when signed out, the command answers that error and the store is
    // never touched. id and change live in this frame, which the by-reference lambda relies on.
    auto parts = parts_of(ctx);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    co_return workspace_answer(co_await on_blocking_pool(
        ctx, [&] { return update_workspace(*parts.workspaces, parts.ko->workspaces_path, id, user, change); }));
}

}  // namespace

// Read-only: it works on a snapshot and does not go through the blocking pool, unlike the commands
// that change the store.
asio::awaitable<Answer> workspace_list(Context ctx, Args) {
    auto parts = parts_of(ctx);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    auto snapshot = KO_CO_TRY(parts.workspaces->snapshot());
    co_return Answer::ok(workspace_list_json(list_workspaces(snapshot, user)));
}

asio::awaitable<Answer> workspace_create(Context ctx, Args args) {
    auto parts = parts_of(ctx);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    auto snapshot = KO_CO_TRY(parts.workspaces->snapshot());
    // The projects root is resolved from the snapshot before the blocking call, so
    // create_workspace receives a fixed path; if resolving fails, the command ends here with that
    // error.
    auto root = KO_CO_TRY(resolve_projects_root(snapshot, platform::user_folders()));
    const std::string name = args.text("name");
    co_return workspace_answer(co_await on_blocking_pool(
        ctx, [&] { return create_workspace(*parts.workspaces, parts.ko->workspaces_path, root, name, user); }));
}

asio::awaitable<Answer> workspace_pick(Context ctx, Args) {
    auto parts = parts_of(ctx);
    auto picker = picker_of(ctx);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    // Because it comes after the account check, the dialog never opens for a signed-out page; the
    // empty third argument passes no start location.
    auto chosen = co_await picker->pick_folder(std::string(kPickProjectFolderTitle), platform::PickMode::folders, {});
    // A cancelled dialog is a success with null, which matches the nullable Workspace in this
    // command's table entry.
    if (!chosen) co_return Answer::ok(nullptr);
    // The path's own bytes: one that is not UTF-8 is refused, never stored as another path.
    co_return workspace_answer(co_await on_blocking_pool(
        ctx, [&] { return pick_workspace(*parts.workspaces, parts.ko->workspaces_path, chosen->native(), user); }));
}

asio::awaitable<Answer> workspace_select(Context ctx, Args args) {
    auto parts = parts_of(ctx);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    const std::string id = args.text("id");
    co_return workspace_answer(co_await on_blocking_pool(
        ctx, [&] { return select_workspace(*parts.workspaces, parts.ko->workspaces_path, id, user); }));
}

asio::awaitable<Answer> workspace_remove(Context ctx, Args args) {
    auto parts = parts_of(ctx);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    const std::string id = args.text("id");
    // The executor is stopped before anything else is checked, and without the store's lock.
    if (auto manager = parts.ko->executor; manager && current_executor_snapshot(*manager).workspace_id == id)
        co_await stop_executor(manager);
    // The store removal starts only after any stop_executor call has completed; a workspace other
    // than the executor's current one skips the stop entirely.
    auto removed = co_await on_blocking_pool(
        ctx, [&] { return remove_workspace(*parts.workspaces, parts.ko->workspaces_path, id, user); });
    // A failed removal answers with its error; success answers null, the nothing result of the
    // table entry.
    KO_CO_CHECK(removed);
    co_return Answer::ok(nullptr);
}

asio::awaitable<Answer> workspace_set_policy(Context ctx, Args args) {
    // The policy is parsed before the account is checked, so a malformed argument is refused with
    // invalid_argument even when signed out.
    auto policy = approval_policy_from_json(args.get("policy"));
    if (!policy) co_return invalid_argument("workspace_set_policy", "policy", kNoApprovalPolicy);
    // The change owns a copy of the policy, so it does not depend on the optional it came from
    // once update calls it on the blocking pool.
    co_return co_await update(std::move(ctx), args.text("id"), [p = *policy](Workspace& w) { w.approval_policy = p; });
}

asio::awaitable<Answer> workspace_set_scripts(Context ctx, Args args) {
    // Unlike the policy and assets setters, this command reads the flag straight from the
    // arguments, with no parse check of its own.
    co_return co_await update(std::move(ctx), args.text("id"),
                              [on = args.boolean("scripts")](Workspace& w) { w.scripts = on; });
}

asio::awaitable<Answer> workspace_set_assets(Context ctx, Args args) {
    // A value that is not a set of asset libraries is refused before the account is looked up.
    auto assets = asset_libraries_from_json(args.get("assets"));
    if (!assets) co_return invalid_argument("workspace_set_assets", "assets", "not a set of asset libraries");
    co_return co_await update(std::move(ctx), args.text("id"), [a = *assets](Workspace& w) { w.assets = a; });
}

asio::awaitable<Answer> setup_status(Context ctx, Args) {
    auto parts = parts_of(ctx);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    // Read-only, like workspace_list: the status is built from a snapshot and the user folders,
    // without the blocking pool.
    auto snapshot = KO_CO_TRY(parts.workspaces->snapshot());
    co_return status_answer(build_setup_status(snapshot, user, platform::user_folders()));
}

asio::awaitable<Answer> setup_mark_seen(Context ctx, Args args) {
    auto parts = parts_of(ctx);
    // As with the policy setters, the step is parsed before the account check.
    auto what = setup_seen_from_json(args.get("what"));
    if (!what) co_return invalid_argument("setup_mark_seen", "what", "not a step of setup");
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    co_return status_answer(co_await on_blocking_pool(ctx, [&] {
        return mark_setup_seen(*parts.workspaces, parts.ko->workspaces_path, user, *what, platform::user_folders());
    }));
}

asio::awaitable<Answer> setup_set_approval_default(Context ctx, Args args) {
    auto parts = parts_of(ctx);
    auto policy = approval_policy_from_json(args.get("policy"));
    if (!policy) co_return invalid_argument("setup_set_approval_default", "policy", kNoApprovalPolicy);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    // set_approval_default also receives the user folders, and its SetupStatus result becomes the
    // answer.
    co_return status_answer(co_await on_blocking_pool(ctx, [&] {
        return set_approval_default(*parts.workspaces, parts.ko->workspaces_path, user, *policy,
                                    platform::user_folders());
    }));
}

asio::awaitable<Answer> setup_pick_projects_root(Context ctx, Args) {
    auto parts = parts_of(ctx);
    auto picker = picker_of(ctx);
    auto user = KO_CO_TRY(signed_in_user(*parts.ko));
    // The dialog opens where projects go now (or the nearest folder of it that exists yet).
    auto snapshot = KO_CO_TRY(parts.workspaces->snapshot());
    // A root that cannot be resolved leaves start_in empty, so the walk below does nothing and the
    // dialog gets an empty start path.
    std::filesystem::path start_in =
        resolve_projects_root(snapshot, platform::user_folders()).value_or(std::filesystem::path{});
    std::error_code missing;
    // Walks up until a directory exists: a missing "/home/u/Documents/Korimel" becomes
    // "/home/u/Documents". The loop also ends at an empty path or at a root, whose parent_path is
    // itself, so it always terminates; an is_directory error counts as not a directory.
    while (!start_in.empty() && !std::filesystem::is_directory(start_in, missing) && start_in != start_in.parent_path())
        start_in = start_in.parent_path();
    auto chosen = co_await picker->pick_folder(std::string(kPickProjectsRootTitle), platform::PickMode::folders,
                                               std::move(start_in));
    // Cancelled: the answer is Ok(null), per the nullable SetupStatus of the entry, and nothing is
    // saved.
    if (!chosen) co_return Answer::ok(nullptr);
    // The chosen path goes on as its native bytes, as in workspace_pick.
    co_return status_answer(co_await on_blocking_pool(ctx, [&] {
        return set_projects_root(*parts.workspaces, parts.ko->workspaces_path, user, chosen->native(),
                                 platform::user_folders());
    }));
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

// Every entry needs the session and workspaces; the two that open dialogs also need folder_picker.
// The parameter names here are the argument keys the handlers read.
std::vector<CommandSpec> workspaces_commands() {
    using namespace handlers;
    return {
        {.name = "workspace_list",
         .result = ResultForm::success_or_error,
         .success = t::named("WorkspaceList"),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &workspace_list},
        {.name = "workspace_pick",
         .result = ResultForm::success_or_error,
         .success = t::nullable(t::named("Workspace")),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Choose a project folder with the native dialog and make it the active workspace.",
                           "`Ok(None)` when the dialog was cancelled."}),
         .needs_state = Needs::session | Needs::workspaces | Needs::folder_picker,
         .handler = &workspace_pick},
        {.name = "workspace_create",
         .params = {{"name", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("Workspace"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Create a new project folder for a session in `Documents/Korimel` and make",
                           "it the active workspace. Used when the artist doesn't choose a folder."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &workspace_create},
        {.name = "workspace_select",
         .params = {{"id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("Workspace"),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &workspace_select},
        {.name = "workspace_remove",
         .params = {{"id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &workspace_remove},
        {.name = "workspace_set_policy",
         .params = {{"id", t::text()}, {"policy", t::named("ApprovalPolicy")}},
         .result = ResultForm::success_or_error,
         .success = t::named("Workspace"),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &workspace_set_policy},
        {.name = "workspace_set_scripts",
         .params = {{"id", t::text()}, {"scripts", t::boolean()}},
         .result = ResultForm::success_or_error,
         .success = t::named("Workspace"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Whether Korimel may run Python it writes inside the DCCs for this folder.",
                           "Takes effect when the executor next starts."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &workspace_set_scripts},
        {.name = "workspace_set_assets",
         .params = {{"id", t::text()}, {"assets", t::named("AssetLibraries")}},
         .result = ResultForm::success_or_error,
         .success = t::named("Workspace"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Whether Korimel may bring in ready-made assets from the free libraries for",
                           "this folder. Sent with each message, so it applies from the next one."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &workspace_set_assets},
        {.name = "setup_status",
         .result = ResultForm::success_or_error,
         .success = t::named("SetupStatus"),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &setup_status},
        {.name = "setup_mark_seen",
         .params = {{"what", t::named("SetupSeen")}},
         .result = ResultForm::success_or_error,
         .success = t::named("SetupStatus"),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &setup_mark_seen},
        {.name = "setup_set_approval_default",
         .params = {{"policy", t::named("ApprovalPolicy")}},
         .result = ResultForm::success_or_error,
         .success = t::named("SetupStatus"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"The approval policy new project folders start with, for this account."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &setup_set_approval_default},
        {.name = "setup_pick_projects_root",
         .result = ResultForm::success_or_error,
         .success = t::nullable(t::named("SetupStatus")),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"A native folder dialog for where projects are saved; `None` when cancelled.",
                           "Per computer, like the apps' locations."}),
         .needs_state = Needs::session | Needs::workspaces | Needs::folder_picker,
         .handler = &setup_pick_projects_root},
    };
}

}  // namespace korimel::commands

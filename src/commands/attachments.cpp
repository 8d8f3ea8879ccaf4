// Command bodies of the attachments area: attaching picked, dropped, sent and pasted files to a
// chat session of a project folder, listing, opening and removing them, and their preparation by
// the media engine. File work runs on the blocking pool; the commands hold no lock while waiting.
#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include "commands/areas.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/attachments/import.hpp"
#include "korimel/attachments/names.hpp"
#include "korimel/attachments/prepare.hpp"
#include "korimel/attachments/root.hpp"
#include "korimel/attachments/session_id.hpp"
#include "korimel/attachments/store.hpp"
#include "korimel/base64.hpp"
#include "korimel/clipboard/paste.hpp"
#include "korimel/drop.hpp"
#include "korimel/executor/launch.hpp"
#include "korimel/state.hpp"
#include "platform/clipboard.hpp"
#include "platform/file_read.hpp"
#include "platform/folder_picker.hpp"
#include "platform/opener.hpp"
#include "platform/services.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace korimel::commands::handlers {

namespace {

namespace at = korimel::attachments;
namespace fs = std::filesystem;

// User-facing messages. Each becomes the text of an error answer from the handlers below, paired
// there with its error kind.
constexpr std::string_view kPickTitle = "Attach files";
constexpr std::string_view kFilesNotAttached = "The files could not be attached.";
constexpr std::string_view kImageNotAttached = "The image could not be attached.";
constexpr std::string_view kDropGone = "Those files are no longer available. Drop them again.";
constexpr std::string_view kDropUnavailable = "Drop state is unavailable.";
constexpr std::string_view kPastedDamaged = "The pasted image is damaged.";
constexpr std::string_view kNotCopied = "The text could not be copied.";
constexpr std::string_view kCopyTooLong = "That text is too long to copy.";
// Paths and short texts from the page's menus; nothing near this is ever copied from there.
constexpr std::size_t kMaxCopiedBytes = 64 * 1024;
constexpr std::string_view kNoLongerOnComputer = "This attachment is no longer on this computer.";
constexpr std::string_view kNoApplication = "No application could open this file.";
constexpr std::string_view kNoPreviewYet = "No preview yet.";
constexpr std::string_view kPreviewTooLarge = "The preview is too large.";
constexpr std::string_view kPreviewUnreadable = "The preview could not be read.";
// About 4/3 of 32 MiB: longer Base64 text is refused before anything is decoded.
constexpr std::size_t kMaxBase64Chars = 44'739'248;
// 512 KiB cap on a thumbnail read. Its base64 answer is then at most 699,052 characters: 524,288
// bytes make 174,763 groups of three, at four characters each.
constexpr std::uint64_t kMaxThumbnailBytes = 524'288;

// Runs fn on the runtime's blocking pool and resumes with fn's return value. Callers that must
// turn a throw into their own error message wrap this await in try/catch.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> on_blocking_pool(const Context& ctx, F fn) {
    co_return co_await runtime::run_blocking(ctx.runtime->blocking_pool(), std::move(fn));
}

// The import on the blocking pool. An exception there is the "ended without an answer" case.
asio::awaitable<Answer> import_in_background(const Context& ctx, fs::path root, std::string session_id,
                                             std::vector<fs::path> paths) {
    // The root, session id and paths are parameters owned by this coroutine's frame, so the
    // lambda's references to them stay valid across the await.
    std::optional<at::AttachmentImport> imported;
    try {
        imported = co_await on_blocking_pool(ctx, [&] { return at::import_attachment_files(root, session_id, paths); });
    } catch (const std::exception&) {}
    if (!imported) co_return Answer::error(new_korimel_error(ErrorKind::internal, kFilesNotAttached));
    co_return Answer::ok(at::attachment_import_json(*imported));
}

// The error_code overload makes a missing or unreachable path count as not a regular file instead
// of throwing.
bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

asio::awaitable<Answer> attachment_list(Context ctx, Args args) {
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    const std::string session = args.text("session_id");
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // Every entry under the root is read, and only those of the requested session are kept, in the
    // order list_attachment_entries gives. An unknown session id gives an empty array, not an
    // error.
    for (const at::Entry& entry : at::list_attachment_entries(folders.root))
        if (entry.session_id == session)
            out.push_back(at::local_attachment_json(at::describe_attachment(folders.root, entry)));
    co_return Answer::ok(std::move(out));
}

asio::awaitable<Answer> attachment_remove(Context ctx, Args args) {
    const std::string id = args.text("id");
    // The preparation job for this id is aborted first, even when resolving the root then fails.
    // This way no job keeps working on an attachment that is being removed.
    ctx.ko->attachment_jobs.abort(id);
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    auto removed = co_await on_blocking_pool(ctx, [&] { return at::remove_attachment(folders.root, id); });
    KO_CO_CHECK(removed);
    co_return Answer::ok(nullptr);
}

asio::awaitable<Answer> attachment_pick(Context ctx, Args args) {
    const std::string session = args.text("session_id");
    // The session id is checked before the root is resolved or the dialog is shown, so a bad id
    // never opens a picker.
    KO_CO_TRY(at::validate_session_id(session));
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    auto picker = ctx.services->folder_picker;
    // Whatever the dialog returns, including nothing when the user cancels, goes to the import
    // unchanged. A cancellation is not treated as a special case here.
    auto paths = co_await picker->pick_files(std::string(kPickTitle));
    co_return co_await import_in_background(ctx, folders.root, session, std::move(paths));
}

asio::awaitable<Answer> attachment_import_drop(Context ctx, Args args) {
    const std::string session = args.text("session_id");
    KO_CO_TRY(at::validate_session_id(session));
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    // Without a pending-drop store there is nothing to take from, so this is reported as internal.
    // An unknown drop id, by contrast, is something the user can fix by dropping again.
    if (!ctx.ko->pending_drop) co_return Answer::error(new_korimel_error(ErrorKind::internal, kDropUnavailable));
    // take is reached only after the session and root checks pass. A failing check therefore never
    // calls take for this drop.
    auto drop = ctx.ko->pending_drop->take(args.text("drop_id"));
    if (!drop) co_return Answer::error(new_korimel_error(ErrorKind::validation, kDropGone));
    co_return co_await import_in_background(ctx, folders.root, session, std::move(drop->paths));
}

asio::awaitable<Answer> attachment_import_bytes(Context ctx, Args args) {
    const std::string session = args.text("session_id");
    KO_CO_TRY(at::validate_session_id(session));
    const nlohmann::json& data = args.get("data_base64");
    // get_ref throws nlohmann's type_error when data_base64 is not a JSON string. The row declares
    // the field as text.
    const auto& text = data.get_ref<const std::string&>();
    // The length is checked before the root is resolved or anything is decoded, so an oversized
    // paste costs only this comparison.
    if (text.size() > kMaxBase64Chars)
        co_return Answer::error(new_korimel_error(ErrorKind::validation, at::kPastedTooLarge));
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    // decode_strict yields no value on malformed Base64. This is answered as a validation error
    // because the page sent damaged data.
    auto bytes = base64::decode_strict(text);
    if (!bytes) co_return Answer::error(new_korimel_error(ErrorKind::validation, kPastedDamaged));
    const std::string name = args.text("name");
    std::optional<Result<at::LocalAttachment>> saved;
    try {
        saved =
            co_await on_blocking_pool(ctx, [&] { return at::save_pasted_image(folders.root, session, name, *bytes); });
    } catch (const std::exception&) {}
    if (!saved) co_return Answer::error(new_korimel_error(ErrorKind::internal, kImageNotAttached));
    // A save that finished passes either its own error or the attachment, converted to
    // LocalAttachment JSON by answer_of.
    co_return answer_of(*saved, at::local_attachment_json);
}

asio::awaitable<Answer> attachment_paste_clipboard(Context ctx, Args args) {
    const std::string session = args.text("session_id");
    KO_CO_TRY(at::validate_session_id(session));
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    auto clipboard = ctx.services->clipboard;
    std::optional<Result<clipboard::ClipboardPaste>> pasted;
    try {
        pasted = co_await on_blocking_pool(
            ctx, [&] { return clipboard::read_clipboard_attachments(clipboard.get(), folders.root, session); });
    } catch (const std::exception&) {}
    // Only a throw on the pool lands here. A read that returned its own error goes out through
    // answer_of unchanged.
    if (!pasted) co_return Answer::error(new_korimel_error(ErrorKind::internal, clipboard::kClipboardNotRead));
    co_return answer_of(*pasted, clipboard::clipboard_paste_json);
}

// The page's own clipboard needs a user gesture, which a native menu's choice is not: the shell
// puts the text there instead.
asio::awaitable<Answer> clipboard_copy_text(Context ctx, Args args) {
    const std::string text = args.text("text");
    // Size is counted in bytes of the UTF-8 text: 65,536 bytes are accepted, while 65,537 are
    // refused before the clipboard is touched.
    if (text.size() > kMaxCopiedBytes) co_return Answer::error(new_korimel_error(ErrorKind::validation, kCopyTooLong));
    auto clipboard = ctx.services->clipboard;
    // Stays false when there is no clipboard service or write_text throws, so both end as the
    // not-copied error. The row needs no state because nothing here reads ctx.ko.
    bool copied = false;
    try {
        if (clipboard) copied = co_await on_blocking_pool(ctx, [&] { return clipboard->write_text(text); });
    } catch (const std::exception&) {}
    if (!copied) co_return Answer::error(new_korimel_error(ErrorKind::internal, kNotCopied));
    co_return Answer::ok(nullptr);
}

asio::awaitable<Answer> attachment_open(Context ctx, Args args) {
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    auto entry = KO_CO_TRY(at::read_attachment_entry(folders.root, args.text("id")));
    // NOTE: an entry file (or a stored file) can come from another computer with the folder.
    // Only a file whose real name carries the entry's own attachable type is opened, never
    // whatever program or script a reference or a link in the store may name.
    const bool reference = entry.mode == at::kModeReference && entry.source_path;
    // Reference entries point at the user's own file. Other entries, and a reference without
    // source_path, use the stored copy named by content hash and extension.
    const fs::path file =
        reference ? fs::path(*entry.source_path) : at::stored_file_path(folders.root, entry.sha256, entry.extension);
    std::error_code ec;
    // canonical follows links, so the extension check below sees the real target's name. For
    // example, a reference named photo.png that links to a script ends in the script's extension
    // and is refused.
    const fs::path canonical = fs::canonical(file, ec);
    // A vanished file or a non-regular one gets the same not-found message as an extension
    // mismatch, so the page shows one text for all three.
    if (ec || !regular_file(canonical))
        co_return Answer::error(new_korimel_error(ErrorKind::not_found, kNoLongerOnComputer));
    if (at::extension_of(canonical.filename().string()) != entry.extension)
        co_return Answer::error(new_korimel_error(ErrorKind::not_found, kNoLongerOnComputer));
    auto opener = ctx.services->opener;
    // A null opener and a failed open both give the no-application error. The null check runs
    // first.
    if (!opener || !opener->open_path(canonical))
        co_return Answer::error(new_korimel_error(ErrorKind::internal, kNoApplication));
    co_return Answer::ok(nullptr);
}

asio::awaitable<Answer> attachment_thumbnail(Context ctx, Args args) {
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    auto entry = KO_CO_TRY(at::read_attachment_entry(folders.root, args.text("id")));
    // The thumbnail path depends only on the root and the content hash, so entries with the same
    // sha256 under one root share one thumbnail file.
    const fs::path thumb = at::thumbnail_path(folders.root, entry.sha256);
    // The read is capped at kMaxThumbnailBytes, and each failure kind is mapped below to an error
    // kind the page can act on.
    auto bytes = platform::read_regular_file(thumb, kMaxThumbnailBytes, platform::Links::refuse);
    if (!bytes) {
        switch (bytes.error().kind) {
            case platform::FileReadError::Kind::missing:
            case platform::FileReadError::Kind::not_regular:
                // A missing thumbnail, or something there that is not a regular file, is reported
                // as not found with the no-preview-yet text.
                co_return Answer::error(new_korimel_error(ErrorKind::not_found, kNoPreviewYet));
            case platform::FileReadError::Kind::too_large:
                co_return Answer::error(new_korimel_error(ErrorKind::validation, kPreviewTooLarge));
            case platform::FileReadError::Kind::unreadable:
            case platform::FileReadError::Kind::not_text:
                // Read failures are storage errors, kept distinct from the too-large case, which
                // is a validation error.
                co_return Answer::error(new_korimel_error(ErrorKind::storage, kPreviewUnreadable));
        }
    }
    co_return Answer::ok(base64::encode(*bytes));
}

namespace {

// Runs the media preparation and hands its result to the waiting attachment_prepare through the
// one-shot sender. If this coroutine ends before send, nothing is sent.
asio::awaitable<void> prepare_job(ModuleCommand command, std::string id, at::PrepareLimits limits,
                                  runtime::OneShotSender<at::AttachmentPrepared> answer) {
    auto result = co_await at::run_prepare_job(std::move(command), std::move(id), limits);
    answer.send(std::move(result));
}

}  // namespace

asio::awaitable<Answer> attachment_prepare(Context ctx, Args args) {
    const std::string id = args.text("id");
    auto folders = KO_CO_TRY(at::resolve_attachment_root(*ctx.ko, args.text("workspace_id")));
    // The entry is read only to fail early on an unknown id, before any job or process starts. Its
    // value is not used.
    KO_CO_TRY(at::read_attachment_entry(folders.root, id));
    auto program = KO_CO_TRY(resource_executor_path(ctx.ko->resource_dir));
    // The executor's media prepare module is told the attachment's project folder and id.
    auto command = executor_module_command(
        program, {"media", "prepare", "--workspace", folders.project_folder.string(), "--id", id});

    auto ex = co_await asio::this_coro::executor;
    // A one-shot channel: the sender goes to the spawned job, and this coroutine waits on the
    // receiver.
    auto [answer, result] = runtime::oneshot<at::AttachmentPrepared>(ex);
    // Registering the job under the id is what lets attachment_cancel and attachment_remove abort
    // it while this call waits.
    auto handle = ctx.ko->attachment_jobs.start(id, ex);
    // Spawned abortable rather than awaited directly, so an abort can end the job while this call
    // still gets to answer. Limits are passed at their defaults.
    runtime::spawn_abortable(handle, prepare_job(std::move(command), id, {}, std::move(answer)));
    std::optional<at::AttachmentPrepared> received = co_await result.receive();
    // Only this call's own entry: a later call of the same id keeps its job cancellable.
    ctx.ko->attachment_jobs.finish(id, handle);
    // When nothing was received, the result is a cancelled one for the id, so the caller always
    // gets an AttachmentPrepared.
    at::AttachmentPrepared prepared = received ? std::move(*received) : at::prepared_cancelled(id);
    const auto payload = at::attachment_prepared_json(prepared);
    // The same payload goes to event listeners when an app handle exists, and also back to the
    // caller.
    if (ctx.app) ctx.app->emit(at::kAttachmentPreparedEvent, payload);
    co_return Answer::ok(payload);
}

// The row declares no needs_state, so ctx.ko is checked here. It answers ok whether or not a job
// was running for the id.
Answer attachment_cancel(Context& ctx, const Args& args) {
    if (ctx.ko) ctx.ko->attachment_jobs.abort(args.text("id"));
    return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

std::vector<CommandSpec> attachments_commands() {
    using namespace handlers;
    // clipboard_copy_text and attachment_cancel declare no needs_state. Every other row needs the
    // session and workspaces, and attachment_pick also needs the folder picker.
    return {
        {.name = "attachment_pick",
         .params = {{"workspace_id", t::text()}, {"session_id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("AttachmentImport"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Choose files to attach with the native dialog. Empty when cancelled."}),
         .needs_state = Needs::session | Needs::workspaces | Needs::folder_picker,
         .handler = &attachment_pick},
        {.name = "attachment_import_drop",
         .params = {{"drop_id", t::text()}, {"workspace_id", t::text()}, {"session_id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("AttachmentImport"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Attach the files of a drop the native side captured on the main window."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &attachment_import_drop},
        {.name = "attachment_import_bytes",
         .params =
             {{"workspace_id", t::text()}, {"session_id", t::text()}, {"name", t::text()}, {"data_base64", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("LocalAttachment"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Attach a pasted image (PNG, JPEG or WebP, base64)."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &attachment_import_bytes},
        {.name = "attachment_paste_clipboard",
         .params = {{"workspace_id", t::text()}, {"session_id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("ClipboardPaste"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Attach the files or image on the system clipboard. Called only when the user",
                           "pastes; the paths stay on the native side."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &attachment_paste_clipboard},
        {.name = "clipboard_copy_text",
         .params = {{"text", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Put plain text (a file's path) on the system clipboard."}),
         .handler = &clipboard_copy_text},
        {.name = "attachment_list",
         .params = {{"workspace_id", t::text()}, {"session_id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::list(t::named("LocalAttachment")),
         .error = ErrorForm::korimel,
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &attachment_list},
        {.name = "attachment_remove",
         .params = {{"workspace_id", t::text()}, {"id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Remove an attachment that was not sent; its copy goes once nothing uses it."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &attachment_remove},
        {.name = "attachment_thumbnail",
         .params = {{"workspace_id", t::text()}, {"id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::text(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"The attachment's thumbnail (JPEG, base64), once prepared."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &attachment_thumbnail},
        {.name = "attachment_open",
         .params = {{"workspace_id", t::text()}, {"id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Open the attached file (its stored copy) in the default application."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &attachment_open},
        {.name = "attachment_prepare",
         .params = {{"workspace_id", t::text()}, {"id", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("AttachmentPrepared"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Read metadata and make a thumbnail with the executor's media engine.",
                           "Runs in the background; `attachment_cancel` stops it."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &attachment_prepare},
        {.name = "attachment_cancel",
         .params = {{"id", t::text()}},
         .result = ResultForm::none,
         .doc = doc_lines({"Stop preparing an attachment."}),
         .handler = &attachment_cancel},
    };
}

}  // namespace korimel::commands

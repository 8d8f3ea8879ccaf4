// Command bodies of the artifacts area: files that runs wrote, reached from links in the chat.
// Only files inside the signed-in account's project folders are described, read, opened or
// revealed (korimel/artifacts).
#include "korimel/artifacts/artifacts.hpp"
#include "commands/areas.hpp"
#include "korimel/attachments/root.hpp"
#include "korimel/state.hpp"
#include "platform/opener.hpp"
#include "platform/services.hpp"
#include "runtime/runtime.hpp"

namespace korimel::commands::handlers {

namespace {

namespace af = korimel::artifacts;

}  // namespace

// Describes what a chat link's target is without reading or opening it. The folder list limits the
// lookup to the signed-in account's project folders, which is why the row needs the session and
// workspaces state.
asio::awaitable<Answer> artifact_info(Context ctx, Args args) {
    auto folders = KO_CO_TRY(attachments::user_project_folders(*ctx.ko));
    auto info = KO_CO_TRY(af::artifact_info(args.text("target"), folders));
    co_return Answer::ok(std::move(info));
}

asio::awaitable<Answer> artifact_read(Context ctx, Args args) {
    auto folders = KO_CO_TRY(attachments::user_project_folders(*ctx.ko));
    const std::string target = args.text("target");
    // Stays empty if the read throws on the pool. That case gets the internal could-not-read error
    // below instead of leaving the command.
    std::optional<Result<std::string>> read;
    try {
        // The lambda holds target and folders by reference. Both live in this coroutine's frame,
        // which stays alive while the read runs on the blocking pool.
        read = co_await runtime::run_blocking(ctx.runtime->blocking_pool(),
                                              [&] { return af::read_artifact_base64(target, folders); });
    } catch (const std::exception&) {}
    if (!read) co_return Answer::error(new_korimel_error(ErrorKind::internal, af::kCouldNotRead));
    // A read that finished but failed keeps its own error, so the page sees why it failed rather
    // than the generic message.
    if (!*read) co_return Answer::error(read->error());
    co_return Answer::ok(std::move(**read));
}

asio::awaitable<Answer> artifact_open(Context ctx, Args args) {
    auto folders = KO_CO_TRY(attachments::user_project_folders(*ctx.ko));
    auto path = KO_CO_TRY(af::resolve_artifact(args.text("target"), folders));
    // A missing opener service and an opener that reports failure get the same no-application
    // error. The null check comes first, so a missing service is never called.
    if (auto opener = ctx.services->opener; !opener || !opener->open_path(path))
        co_return Answer::error(new_korimel_error(ErrorKind::internal, af::kNoApplication));
    co_return Answer::ok(nullptr);
}

asio::awaitable<Answer> artifact_reveal(Context ctx, Args args) {
    auto folders = KO_CO_TRY(attachments::user_project_folders(*ctx.ko));
    auto path = KO_CO_TRY(af::resolve_artifact(args.text("target"), folders));
    std::error_code ec;
    // The path is made canonical before revealing. If the file has gone since it was resolved, ec
    // is set and reveal_path is never called with the empty result.
    auto canonical = std::filesystem::canonical(path, ec);
    if (auto opener = ctx.services->opener; ec || !opener || !opener->reveal_path(canonical))
        co_return Answer::error(new_korimel_error(ErrorKind::internal, af::kCouldNotShow));
    co_return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

std::vector<CommandSpec> artifacts_commands() {
    using namespace handlers;
    // Each row takes the page's target text and needs the session and workspaces state that
    // user_project_folders reads. register_in_order places rows by name, so their order here has
    // no effect.
    return {
        {.name = "artifact_info",
         .params = {{"target", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::named("ArtifactInfo"),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"What a chat link or preview points at: whether it exists and may be opened."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &artifact_info},
        {.name = "artifact_open",
         .params = {{"target", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Open a project file in its default application (Blender, Maya, an image viewer...)."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &artifact_open},
        {.name = "artifact_reveal",
         .params = {{"target", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Show a project file in Finder or Explorer."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &artifact_reveal},
        {.name = "artifact_read",
         .params = {{"target", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::text(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"A preview file (GLB or image) as base64, for the preview panel."}),
         .needs_state = Needs::session | Needs::workspaces,
         .handler = &artifact_read},
    };
}

}  // namespace korimel::commands

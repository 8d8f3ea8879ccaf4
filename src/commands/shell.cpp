// Command bodies of the shell area: greeting, connection details, links, the log folder, the
// legal texts and quitting.
#include <fmt/format.h>

#include <system_error>

#include "commands/areas.hpp"
#include "korimel/api/url.hpp"
#include "korimel/app_handle.hpp"
#include "korimel/links.hpp"
#include "korimel/state.hpp"
#include "platform/opener.hpp"
#include "platform/services.hpp"
#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "runtime/utf8.hpp"

namespace korimel::commands::handlers {

namespace {

// The limit counts UTF-8 characters as utf8::count sees them, not bytes.
constexpr std::size_t kMaxGreetChars = 100;
constexpr const char* kGreetTarget = "korimel_lib::commands::preferences";
// These fixed messages are the only text users see for the matching failures; no detail of the
// underlying error is added.
constexpr std::string_view kLinkOpenFailed = "The link could not be opened.";
constexpr std::string_view kNoLogFolder = "Can't find the log folder.";
constexpr std::string_view kLogFolderNotShown = "The log folder could not be shown.";
constexpr std::string_view kNoResources = "The app's files could not be found.";
constexpr std::string_view kNoLegalTexts = "This build does not include the legal texts.";
constexpr std::string_view kDocumentNotOpened = "The document could not be opened.";

// Null when the session has no platform services. Every caller treats that the same as a failed
// open.
platform::Opener* opener(const Context& ctx) { return ctx.services ? ctx.services->opener.get() : nullptr; }

}  // namespace

Answer greet(Context&, const Args& args) {
    // The dispatcher checked it is a string; a refused name of megabytes is neither copied nor
    // read past the limit.
    const auto& name = args.get("name").get_ref<const std::string&>();
    auto logger = log::target(kGreetTarget);
    // Counting stops at the limit plus one, so with 100 a 101-character name counts 101 and is
    // refused, while exactly 100 passes.
    if (utf8::count(name, kMaxGreetChars + 1) > kMaxGreetChars) {
        // Produces "Name too long (max 100 characters)".
        std::string error = fmt::format("{} too long (max {} characters)", "Name", kMaxGreetChars);
        logger->warn("Invalid greet input: {}", error);
        return Answer::error(error);
    }
    // The name is logged in full only after it passes the length check.
    logger->info("Greeting user: {}", name);
    return Answer::ok(fmt::format("Hello, {}! You've been greeted from C++!", name));
}

Answer connection_info(Context& ctx, const Args&) {
    nlohmann::ordered_json info;
    // A base address ending in '/' is reported without that slash.
    info["api_url"] = trim_trailing_slash(ctx.ko->api_base);
    info["portal_url"] = ctx.ko->portal_url;
    info["development"] = false;  // this build has no development mode
    return Answer::ok(std::move(info));
}

Answer link_open_web(Context& ctx, const Args& args) {
    // web_link_to_open vets the text first, and KO_TRY answers its error unchanged. The opener
    // never sees a refused link.
    auto link = KO_TRY(web_link_to_open(args.text("url")));
    auto* open = opener(ctx);
    // A missing opener and a failed open give the same internal error.
    if (!open || !open->open_uri(link)) return Answer::error(new_korimel_error(ErrorKind::internal, kLinkOpenFailed));
    return Answer::ok();
}

Answer apps_open_log_folder(Context& ctx, const Args&) {
    // A missing app handle and an app without a log folder both give the storage error.
    auto dir = ctx.app ? ctx.app->log_dir() : std::nullopt;
    if (!dir) return Answer::error(new_korimel_error(ErrorKind::storage, kNoLogFolder));
    std::error_code ec;
    // The folder is created first so there is something to show before any log exists. The
    // error_code overload turns a failure into an answer instead of an exception.
    std::filesystem::create_directories(*dir, ec);
    if (ec) return Answer::error(new_korimel_error(ErrorKind::storage, kNoLogFolder));
    auto* open = opener(ctx);
    if (!open || !open->open_path(*dir))
        return Answer::error(new_korimel_error(ErrorKind::internal, kLogFolderNotShown));
    return Answer::ok();
}

Answer app_quit(Context& ctx, const Args&) {
    // Requests exit with code 0 and answers ok even without an app handle; the row declares no
    // result.
    if (ctx.app) ctx.app->request_exit(0);
    return Answer::ok();
}

Answer legal_open(Context& ctx, const Args& args) {
    // Without a resource folder, the legal texts cannot be located at all.
    auto resources = ctx.app ? ctx.app->resource_dir() : std::nullopt;
    if (!resources) return Answer::error(new_korimel_error(ErrorKind::internal, kNoResources));
    // The dispatcher has checked `document` against its two values.
    const char* file =
        json::enum_member_name(args.get("document")) == "license" ? "LICENSE.txt" : "THIRD-PARTY-NOTICES.txt";
    // For example, "license" gives <resources>/legal/LICENSE.txt, and the other value gives
    // THIRD-PARTY-NOTICES.txt in the same folder.
    auto path = *resources / "legal" / file;
    std::error_code ec;
    // Any filesystem error counts as the file being absent, so the answer is not_found rather than
    // an exception.
    if (!std::filesystem::is_regular_file(path, ec))
        return Answer::error(new_korimel_error(ErrorKind::not_found, kNoLegalTexts));
    auto* open = opener(ctx);
    if (!open || !open->open_path(path))
        return Answer::error(new_korimel_error(ErrorKind::internal, kDocumentNotOpened));
    return Answer::ok();
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

// Only connection_info declares needs_state, because it is the only shell body that reads ctx.ko;
// the others check ctx.app or ctx.services themselves.
std::vector<CommandSpec> shell_commands() {
    using namespace handlers;
    return {
        {.name = "greet",
         .params = {{"name", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::text(),
         .error = ErrorForm::text,
         .doc = doc_lines({"Simple greeting command for demonstration purposes."}),
         .handler = &greet},
        {.name = "connection_info",
         .result = ResultForm::plain_value,
         .success = t::named("ConnectionInfo"),
         .needs_state = Needs::state,
         .handler = &connection_info},
        {.name = "link_open_web",
         .params = {{"url", t::text()}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Open a web link from chat in the default browser. Only http, https and mailto."}),
         .handler = &link_open_web},
        {.name = "apps_open_log_folder",
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Show the folder with Korimel's logs in Finder or Explorer."}),
         .handler = &apps_open_log_folder},
        {.name = "app_quit",
         .result = ResultForm::none,
         .doc = doc_lines({"Quit the app: the way out of a required update that cannot be installed."}),
         .handler = &app_quit},
        {.name = "legal_open",
         .params = {{"document", t::named("LegalDocument")}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::korimel,
         .doc = doc_lines({"Open one of the bundled legal texts in the default text viewer."}),
         .handler = &legal_open},
    };
}

}  // namespace korimel::commands

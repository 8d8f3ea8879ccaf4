// Command bodies of the quick pane area: argument handling around the quick-entry panel and its
// global shortcut.
#include "korimel/quick_pane/quick_pane.hpp"

#include "commands/areas.hpp"
#include "platform/services.hpp"
#include "runtime/log.hpp"

namespace korimel::commands::handlers {

namespace {
// Fetches the logger for kQuickPaneLog on each call.
auto pane_log() { return log::target(kQuickPaneLog); }
// Yields null when the session has no platform services. The korimel:: pane functions receive that
// null and decide the outcome, so the handlers never check it themselves.
platform::QuickPane* pane_of(const Context& ctx) { return ctx.services ? ctx.services->quick_pane.get() : nullptr; }
// Maps a void expected to an ok answer with null, or to an error whose payload is the message as a
// JSON string.
Answer text_result(const std::expected<void, std::string>& result) {
    return result ? Answer::ok(nullptr) : Answer::error(nlohmann::json(result.error()));
}
}  // namespace

// The call is qualified with korimel:: because the handler of the same name in this namespace
// would otherwise hide the pane function.
Answer show_quick_pane(Context& ctx, const Args&) { return text_result(korimel::show_quick_pane(pane_of(ctx))); }

Answer dismiss_quick_pane(Context& ctx, const Args&) {
    // Whatever the call does with a missing pane, this command always answers ok.
    korimel::dismiss_quick_pane(pane_of(ctx));
    return Answer::ok(nullptr);
}

Answer toggle_quick_pane(Context& ctx, const Args&) { return text_result(korimel::toggle_quick_pane(pane_of(ctx))); }

Answer get_default_quick_pane_shortcut(Context&, const Args&) {
    // A constant, so the handler reads neither the context nor the arguments.
    return Answer::ok(std::string(kDefaultQuickPaneShortcut));
}

Answer update_quick_pane_shortcut(Context& ctx, const Args& args) {
    // An absent or null shortcut falls back to kDefaultQuickPaneShortcut, which is then registered
    // like any other value.
    std::string shortcut = args.optional_text("shortcut").value_or(std::string(kDefaultQuickPaneShortcut));
    pane_log()->info("Updating quick pane shortcut to: {}", shortcut);
    // With no platform services there is nowhere to register a shortcut, so the refusal is built
    // from kNoGlobalShortcuts.
    if (!ctx.services) return Answer::error(nlohmann::json(shortcut_refusal(shortcut, kNoGlobalShortcuts)));
    auto registered = register_quick_pane_shortcut(*ctx.services, shortcut);
    // The registration's own message becomes the error text, and the success log line is skipped.
    if (!registered) return Answer::error(nlohmann::json(registered.error()));
    pane_log()->info("Quick pane shortcut updated successfully");
    return Answer::ok(nullptr);
}

}  // namespace korimel::commands::handlers

namespace korimel::commands {

std::vector<CommandSpec> quick_pane_commands() {
    using namespace handlers;
    return {
        {.name = "show_quick_pane",
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::text,
         .doc = doc_lines({"Shows the quick pane window and makes it the key window (for keyboard input)."}),
         .handler = &show_quick_pane},
        {.name = "dismiss_quick_pane",
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::text,
         .doc = doc_lines({"Dismisses the quick pane window.",
                           "On macOS, resigns key window status before hiding to avoid activating main window."}),
         .handler = &dismiss_quick_pane},
        {.name = "toggle_quick_pane",
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::text,
         .doc = doc_lines({"Toggles the quick pane window visibility."}),
         .handler = &toggle_quick_pane},
        {.name = "get_default_quick_pane_shortcut",
         .result = ResultForm::plain_value,
         .success = t::text(),
         .doc = doc_lines({"Returns the default shortcut constant for frontend use."}),
         .handler = &get_default_quick_pane_shortcut},
        {.name = "update_quick_pane_shortcut",
         .params = {{"shortcut", t::nullable(t::text())}},
         .result = ResultForm::success_or_error,
         .success = t::nothing(),
         .error = ErrorForm::text,
         .doc = doc_lines({"Updates the global shortcut for the quick pane.", "Pass None to reset to default."}),
         .handler = &update_quick_pane_shortcut},
    };
}

}  // namespace korimel::commands

/*
 * Reads which build of the helper is present from its "--version" output and answers whether that
 * build understands a named command. query_helper_build returns the build kept in the apps state
 * when there is one; otherwise ask_version runs the helper, parse_helper_build takes the first
 * output line that reads as a build, and the result is kept. A request that fails is logged and
 * gives the empty build without keeping it, so a later call asks again. write_helper_build gives
 * JSON with null for each absent field.
 */
#include "korimel/apps/build.hpp"

#include <algorithm>

#include "korimel/apps/helper.hpp"
#include "korimel/apps/state.hpp"
#include "korimel/state.hpp"
#include "korimel/workspaces/store.hpp"
#include "runtime/json.hpp"
#include "runtime/log.hpp"

namespace korimel {
namespace {

// A line counts only when it parses strictly as a record with these four fields and each reads as
// the expected kind.
std::optional<HelperBuild> read_build_line(std::string_view line) {
    auto value = json::parse_strict(line);
    if (!value) return std::nullopt;
    auto fields = record_fields(*value, {"version", "commit", "catalog_digest", "commands"});
    if (!fields) return std::nullopt;
    const auto& v = fields->values;
    auto version = optional_text(v[0]);
    auto commit = optional_text(v[1]);
    auto digest = optional_text(v[2]);
    auto commands = optional_texts(v[3]);
    // One field that does not read rejects the whole line, so parse_helper_build tries the next
    // line rather than keeping part of a build.
    if (!version || !commit || !digest || !commands) return std::nullopt;
    return HelperBuild{*version, *commit, *digest, *commands};
}

nlohmann::ordered_json optional_json(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

asio::awaitable<Result<HelperOutput>> ask_version(std::shared_ptr<Korimel> ko) {
    auto snapshot = KO_CO_TRY(snapshot_workspace_store(*ko));
    auto command = KO_CO_TRY(helper_command(*ko, {"--version"}, snapshot));
    co_return co_await run_helper_request(ko->apps->timings.version, std::move(command));
}

}  // namespace

Support helper_supports(const HelperBuild& build, std::string_view command) {
    // With no command list the build cannot say; locate_app and list_apps then judge by whether
    // the helper exited with code 2.
    if (!build.commands) return Support::unknown;
    return std::ranges::find(*build.commands, command) != build.commands->end() ? Support::yes : Support::no;
}

HelperBuild parse_helper_build(std::string_view output) {
    for (const auto& line : answer_lines(output))
        if (auto build = read_build_line(line)) return *build;
    return {};
}

nlohmann::ordered_json write_helper_build(const HelperBuild& build) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["version"] = optional_json(build.version);
    out["commit"] = optional_json(build.commit);
    out["catalog_digest"] = optional_json(build.catalog_digest);
    out["commands"] = build.commands ? nlohmann::ordered_json(*build.commands) : nlohmann::ordered_json(nullptr);
    return out;
}

asio::awaitable<HelperBuild> query_helper_build(std::shared_ptr<Korimel> ko) {
    if (auto cached = ko->apps->cached_build()) co_return *cached;
    auto asked = co_await ask_version(ko);
    // Nothing is stored on failure, so the next query runs the helper again.
    if (!asked) {
        log::target("korimel_lib::commands::apps")
            ->warn("Reading the helper's version failed: {}", asked.error().message);
        co_return HelperBuild{};
    }
    HelperBuild build = parse_helper_build(asked->stdout_text);
    // A helper that answered with no readable line is kept as the empty build and is not asked
    // again this run.
    ko->apps->store_build(build);
    co_return build;
}

}  // namespace korimel

// Calls a command through the dispatcher as the page would, and waits for its answer (an
// asynchronous command answers from a runtime thread). Every answer a suite receives here, and
// every message the command sends on a channel it was handed, is held to the types the command
// declares, so each command test also checks its serialisers against the catalogue the pages'
// bindings are written from.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "commands/description.hpp"
#include "commands/dispatcher.hpp"
#include "support/fake_app_handle.hpp"
#include "support/hang_limit.hpp"

namespace korimel::testing {

inline const commands::CommandSpec& spec_of(std::string_view name) {
    for (const auto& spec : commands::command_table())
        if (spec.name == name) return spec;
    throw std::invalid_argument("no command " + std::string(name));
}

// Why `value`, marked as an error of the command surface, is none that the surface gives `spec`:
// those are the refusal of one of its own arguments and its own missing state (an unknown name
// never reaches a command). A failure of what the command does, passed off as one of them,
// would reach the page as a bare text the command's declared error type does not describe.
inline std::optional<std::string> not_a_surface_error(const commands::CommandSpec& spec, const nlohmann::json& value) {
    if (!value.is_string()) return "a surface error that is no text";
    const auto text = value.get<std::string>();
    if (text == commands::missing_state(spec.name).value.get<std::string>()) return std::nullopt;
    for (const auto& param : spec.params)
        if (text.starts_with(commands::invalid_args_text(spec.name, camel_case(param.name), ""))) return std::nullopt;
    return "a surface error that refuses no argument of the command and names no missing state of it";
}

// A failure of the current test when `answer` is not in the form `spec` declares: a value of its
// success type (null for a command without a result), or an error of its error type. The
// command surface's own errors (an argument refused, no state) are texts for every command, and
// only those pass as such; a body's text error where the command declares a structured one is a
// fault the page cannot read.
inline void expect_declared_form(const commands::CommandSpec& spec, const commands::Answer& answer) {
    using commands::Answer;
    using commands::Reading;
    const nlohmann::json value = answer.value;
    std::optional<std::string> why;
    switch (answer.kind) {
        case Answer::Kind::reject: return;
        case Answer::Kind::ok:
            if (spec.result == commands::ResultForm::none) {
                if (!value.is_null()) why = "a value from a command without a result";
            } else {
                why = commands::check_value(*spec.success, value, Reading::answer);
            }
            break;
        case Answer::Kind::error:
            if (answer.surface) {
                why = not_a_surface_error(spec, value);
                break;
            }
            if (auto type = commands::error_type(spec.error)) {
                why = commands::check_value(*type, value, Reading::answer);
            } else {
                why = "an error from a command that declares none";
            }
            break;
    }
    if (why) ADD_FAILURE() << spec.name << " answered " << value.dump() << ", not its declared form: " << *why;
}

// Tells the shell stand-in the message type of each channel the call hands the command, so the
// channel holds what the command sends as the answer is held.
inline void declare_channels(const commands::CommandSpec& spec, const commands::Args& args,
                             const commands::Context& ctx) {
    auto app = std::dynamic_pointer_cast<FakeAppHandle>(ctx.app);
    if (!app) return;
    for (const auto& param : spec.params)
        if (param.type->form == commands::TypeDesc::Form::channel)
            app->expect_channel(args.get(param.name), param.type->inner, spec.name + " " + camel_case(param.name));
}

// Dispatches `name` and answers a future of its checked answer; nullopt when `name` is no
// command (the shell then rejects the call as unknown).
inline std::optional<std::future<commands::Answer>> dispatch_checked(const commands::Dispatcher& dispatcher,
                                                                     std::string_view name, nlohmann::json args,
                                                                     commands::Context ctx) {
    auto promise = std::make_shared<std::promise<commands::Answer>>();
    auto answer = promise->get_future();
    const commands::CommandSpec* spec = dispatcher.find(name);
    if (spec && args.is_object()) declare_channels(*spec, commands::Args(args), ctx);
    bool known = dispatcher.dispatch(name, std::move(args), std::move(ctx), [promise, spec](commands::Answer a) {
        expect_declared_form(*spec, a);
        promise->set_value(std::move(a));
    });
    if (!known) return std::nullopt;
    return answer;
}

// nullopt when `name` is no command (the shell then rejects the call as unknown).
inline std::optional<commands::Answer> invoke(const commands::Dispatcher& dispatcher, std::string_view name,
                                              nlohmann::json args, commands::Context ctx) {
    auto answer = dispatch_checked(dispatcher, name, std::move(args), std::move(ctx));
    if (!answer) return std::nullopt;
    if (!arrives(*answer)) return commands::Answer::reject("no answer in time");
    return answer->get();
}

// The body the command table holds for `name`, for a test that runs it with a context of its
// own, past the dispatcher's checks; its answers are checked as invoke's are.
struct CheckedSyncBody {
    const commands::CommandSpec* spec;
    commands::Answer operator()(commands::Context& ctx, const commands::Args& args) const {
        auto answer = std::get<commands::SyncHandler>(spec->handler)(ctx, args);
        expect_declared_form(*spec, answer);
        return answer;
    }
};

inline asio::awaitable<commands::Answer> run_checked(const commands::CommandSpec* spec, commands::Context ctx,
                                                     commands::Args args) {
    declare_channels(*spec, args, ctx);
    auto answer = co_await std::get<commands::AsyncHandler>(spec->handler)(std::move(ctx), std::move(args));
    expect_declared_form(*spec, answer);
    co_return answer;
}

struct CheckedAsyncBody {
    const commands::CommandSpec* spec;
    asio::awaitable<commands::Answer> operator()(commands::Context ctx, commands::Args args) const {
        return run_checked(spec, std::move(ctx), std::move(args));
    }
};

inline CheckedSyncBody sync_body(std::string_view name) {
    const auto& spec = spec_of(name);
    if (!std::holds_alternative<commands::SyncHandler>(spec.handler))
        throw std::invalid_argument(std::string(name) + " runs as a task");
    return {&spec};
}
inline CheckedAsyncBody async_body(std::string_view name) {
    const auto& spec = spec_of(name);
    if (!std::holds_alternative<commands::AsyncHandler>(spec.handler))
        throw std::invalid_argument(std::string(name) + " runs on the calling thread");
    return {&spec};
}

}  // namespace korimel::testing

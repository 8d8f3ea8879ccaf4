// Calls a command through the dispatcher as the page would, and waits for its answer (an
// asynchronous command answers from a runtime thread).
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "commands/dispatcher.hpp"

namespace korimel::testing {

// nullopt when `name` is no command (the shell then rejects the call as unknown).
inline std::optional<commands::Answer> invoke(const commands::Dispatcher& dispatcher, std::string_view name,
                                              nlohmann::json args, commands::Context ctx,
                                              std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto promise = std::make_shared<std::promise<commands::Answer>>();
    auto answer = promise->get_future();
    bool known = dispatcher.dispatch(name, std::move(args), std::move(ctx),
                                     [promise](commands::Answer a) { promise->set_value(std::move(a)); });
    if (!known) return std::nullopt;
    if (answer.wait_for(limit) != std::future_status::ready) return commands::Answer::reject("no answer in time");
    return answer.get();
}

// The body the command table holds for `name`, for a test that runs it with a context of its
// own, past the dispatcher's checks.
template <class Handler>
Handler body_of(std::string_view name) {
    for (const auto& spec : commands::command_table())
        if (spec.name == name) return std::get<Handler>(spec.handler);
    throw std::invalid_argument("no command " + std::string(name));
}
inline commands::SyncHandler sync_body(std::string_view name) { return body_of<commands::SyncHandler>(name); }
inline commands::AsyncHandler async_body(std::string_view name) { return body_of<commands::AsyncHandler>(name); }

}  // namespace korimel::testing

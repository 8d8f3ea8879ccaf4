// Calls a command through the dispatcher as the page would, and waits for its answer (an
// asynchronous command answers from a runtime thread).
#pragma once

#include <chrono>
#include <future>
#include <optional>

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

}  // namespace korimel::testing

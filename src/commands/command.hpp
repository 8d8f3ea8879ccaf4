// The command surface: what a command answers, what it receives, and its table entry.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/types.hpp"
#include "runtime/error.hpp"
#include "runtime/snake_case.hpp"

namespace korimel {
class AppHandle;
struct Korimel;
namespace runtime {
class Runtime;
}
namespace platform {
struct Services;
}
}  // namespace korimel

namespace korimel::commands {

// A command's answer: its value, its error value, or a refusal, which rejects the page's call
// with an Error (the bridge's own failures; a command answers its failures, and the command
// surface its own errors, as error values: dispatcher.hpp).
//
// The value keeps its members in the order they were put in, so a result built as
// nlohmann::ordered_json reaches the page in its declared member order; a nlohmann::json
// converts implicitly (with its members sorted by name, as errors are sent).
struct Answer {
    enum class Kind { ok, error, reject };
    Kind kind = Kind::ok;
    nlohmann::ordered_json value;
    // An error of the command surface itself (arguments of the wrong form, absent state, a channel
    // the page cannot be reached on): a text, whatever error the command declares.
    bool surface = false;

    Answer() = default;
    Answer(Kind kind, nlohmann::ordered_json value) : kind(kind), value(std::move(value)) {}
    // The error a failed step returns early (KO_TRY, KO_CO_TRY), so a body takes the same
    // early-return form as the code it calls.
    template <class E>
    Answer(std::unexpected<E> failed) : Answer(error(std::move(failed).error())) {}

    static Answer ok(nlohmann::ordered_json value = nullptr) { return {Kind::ok, std::move(value)}; }
    static Answer error(nlohmann::ordered_json value) { return {Kind::error, std::move(value)}; }
    static Answer error(const KorimelError& e) { return {Kind::error, serialize_korimel_error(e)}; }
    static Answer reject(std::string text) { return {Kind::reject, std::move(text)}; }
};

// A step's result as the command's answer: its error, or its value as `write` puts it.
template <class T, class Write>
Answer answer_of(const Result<T>& result, Write&& write) {
    if (!result) return Answer::error(result.error());
    return Answer::ok(write(*result));
}
// A step without a value: its error, or null.
inline Answer answer_of(const Result<void>& result) {
    if (!result) return Answer::error(result.error());
    return Answer::ok();
}

// Everything a command body may reach besides its arguments.
struct Context {
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<platform::Services> services;
    std::shared_ptr<Korimel> ko;  // null until setup has built the state
    runtime::Runtime* runtime = nullptr;
    std::string window;              // label of the calling window ("main", "quick-pane")
    std::shared_ptr<void> received;  // what the command's on_receive step handed its body
};

// A command's arguments, keyed as the pages send them (camelCase). The dispatcher has checked
// every declared parameter against its type before the body runs, so the accessors below
// cannot meet a missing required key or a value of the wrong form.
class Args {
public:
    Args() = default;
    explicit Args(nlohmann::json object) : object_(std::move(object)) {}

    // The value under the camelCase form of `snake_name`; null when missing.
    const nlohmann::json& get(std::string_view snake_name) const;
    std::string text(std::string_view snake_name) const;
    std::optional<std::string> optional_text(std::string_view snake_name) const;
    bool boolean(std::string_view snake_name) const;
    const nlohmann::json& raw() const { return object_; }

private:
    nlohmann::json object_ = nlohmann::json::object();
};

using korimel::camel_case;

using SyncHandler = Answer (*)(Context& ctx, const Args& args);
using AsyncHandler = asio::awaitable<Answer> (*)(Context ctx, Args args);
// A command's body: run on the calling thread before the call returns, or spawned as a task on
// the runtime. Which one is the command's mode, in the description and the pages' bindings.
using Handler = std::variant<SyncHandler, AsyncHandler>;
// Runs on the calling thread when an asynchronous command is received, after its arguments
// passed the check and before its body is spawned; the result reaches the body as
// ctx.received. A body that must be reachable by later calls (an abort handle) registers here,
// in the order the calls arrived.
using ReceiveHandler = std::shared_ptr<void> (*)(Context& ctx, const Args& args);

// What a command's body reaches of the application state. When any of it is absent the
// dispatcher answers missing_state() and the body does not run, so the body takes it as set.
// Every part implies the state itself.
enum class Needs : std::uint8_t {
    nothing = 0,
    state = 1 << 0,          // ctx.ko
    session = 1 << 1,        // ctx.ko->session
    executor = 1 << 2,       // ctx.ko->executor
    workspaces = 1 << 3,     // ctx.ko->workspaces
    folder_picker = 1 << 4,  // ctx.services->folder_picker: the native dialog the body opens
};

constexpr Needs operator|(Needs a, Needs b) {
    return static_cast<Needs>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool includes(Needs needs, Needs part) {
    return (static_cast<std::uint8_t>(needs) & static_cast<std::uint8_t>(part)) != 0;
}

enum class ResultForm { success_or_error, plain_value, none };
enum class ErrorForm { none, korimel, recovery, text };

struct Param {
    std::string name;  // snake_case, as declared
    TypeRef type;
};

// One row of the command table, written with designated initialisers; fields left out keep
// the defaults below.
struct CommandSpec {
    std::string name;
    std::vector<Param> params;
    ResultForm result = ResultForm::none;
    TypeRef success;  // success type, or the plain value's type
    ErrorForm error = ErrorForm::none;
    std::string doc;  // lines joined by "\n", each beginning with one blank; empty for some
    Needs needs_state = Needs::nothing;
    Handler handler;
    ReceiveHandler on_receive = nullptr;  // asynchronous commands only

    bool asynchronous() const;
};

// The one command table, in registration order.
const std::vector<CommandSpec>& command_table();

}  // namespace korimel::commands

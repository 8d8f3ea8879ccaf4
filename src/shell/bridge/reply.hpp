// What a page receives: the reply to a call, and JSON text for events and channel messages.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "commands/command.hpp"

namespace korimel::shell::bridge {

// A call's reply: a value the page reads ({"ok": v} or {"err": v}), or a refusal the page
// rejects with as an Error.
struct EncodedReply {
    enum class Kind { value, refusal };
    Kind kind;
    std::string text;
};

EncodedReply encode_reply(const commands::Answer& answer);

// Compact JSON; text that is not UTF-8 is replaced rather than refused.
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace korimel::shell::bridge

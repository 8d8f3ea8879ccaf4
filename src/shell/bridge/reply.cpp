#include "shell/bridge/reply.hpp"

namespace korimel::shell::bridge {

EncodedReply encode_reply(const commands::Answer& answer) {
    using Kind = commands::Answer::Kind;
    if (answer.kind == Kind::reject) {
        std::string text = answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
        return {EncodedReply::Kind::refusal, std::move(text)};
    }
    // NOTE: the wrapper is a sorted nlohmann::json, so the members of every object in a reply
    // reach the page in name order whatever order the command built them in.
    nlohmann::json wrapped = {{answer.kind == Kind::ok ? "ok" : "err", answer.value}};
    return {EncodedReply::Kind::value, json_text(wrapped)};
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace korimel::shell::bridge

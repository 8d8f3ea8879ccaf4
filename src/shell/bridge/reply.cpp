#include "shell/bridge/reply.hpp"

namespace korimel::shell::bridge {

EncodedReply encode_reply(const commands::Answer& answer) {
    using Kind = commands::Answer::Kind;
    if (answer.kind == Kind::reject) {
        std::string text = answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
        return {EncodedReply::Kind::refusal, std::move(text)};
    }
    // The wrapper keeps insertion order too: a sorted wrapper would re-sort every result the
    // command built in its declared order.
    nlohmann::ordered_json wrapped = nlohmann::ordered_json::object();
    wrapped[answer.kind == Kind::ok ? "ok" : "err"] = answer.value;
    return {EncodedReply::Kind::value, json_text(wrapped)};
}

std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace korimel::shell::bridge

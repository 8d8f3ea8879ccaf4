#include "shell/bridge/message.hpp"

#include "shell/bridge/plain_json.hpp"

namespace korimel::shell::bridge {

bool nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

std::expected<PageMessage, std::string_view> read_page_message(
    std::string_view text, std::string_view token, const std::function<bool(std::string_view page_id)>& is_current_page) {
    auto plain = read_plain_json(text, kMaxNesting);
    if (!plain && plain.error() == PlainJsonFailure::too_deep) return std::unexpected(kTooDeep);
    if (!plain && !nesting_within(text, kMaxNesting)) return std::unexpected(kTooDeep);
    auto message = plain ? std::move(*plain) : nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::unexpected(kNotFromPage);

    // NOTE: a member is found once and moved from: a pasted image's arguments are tens of
    // megabytes, and every copy of them costs the page a visible wait.
    auto t = message.find("t");
    if (t == message.end() || !t->is_string() || t->get_ref<const std::string&>() != token)
        return std::unexpected(kNotFromPage);
    auto p = message.find("p");
    if (p == message.end() || !p->is_string()) return std::unexpected(kMalformed);
    std::string page_id = std::move(p->get_ref<std::string&>());
    if (!is_current_page(page_id)) return std::unexpected(kPageGone);

    if (auto kind = message.find("kind"); kind != message.end()) {
        if (!kind->is_string()) return std::unexpected(kMalformed);
        if (kind->get_ref<const std::string&>() == "ready") return ReadyMessage{std::move(page_id)};
    }
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return std::unexpected(kNoCommand);
    CallMessage call{std::move(page_id), std::move(cmd->get_ref<std::string&>()), nlohmann::json::object()};
    if (auto args = message.find("args"); args != message.end()) {
        if (!args->is_object()) return std::unexpected(kMalformed);
        call.args = std::move(*args);
    }
    return call;
}

}  // namespace korimel::shell::bridge

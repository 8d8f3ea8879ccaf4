/*
 * Turns a page's posted text into one of the four PageMessage kinds, refusing with a fixed text at
 * the first check that fails. The order of checks matters: the token comes first, then the page
 * id, and a hello comes before the current-page check, so a new page load is accepted before the
 * window takes its id as current.
 */
#include "shell/bridge/message.hpp"

#include "shell/bridge/json_reader.hpp"

namespace korimel::shell::bridge {

std::expected<PageMessage, std::string_view> read_page_message(
    std::string_view text, std::string_view token,
    const std::function<bool(std::string_view page_id)>& is_current_page) {
    auto read = read_json(text, kMaxNesting);
    // Nesting past kMaxNesting gives kTooDeep. Any other parse failure counts as not from this
    // page.
    if (!read) return std::unexpected(read.error() == JsonFailure::too_deep ? kTooDeep : kNotFromPage);
    nlohmann::json message = std::move(*read);
    if (!message.is_object()) return std::unexpected(kNotFromPage);

    // NOTE: a member is found once and moved from: a pasted image's arguments are tens of
    // megabytes, and every copy of them costs the page a visible wait.
    auto t = message.find("t");
    // A missing or wrong token is refused before any other member is looked at.
    if (t == message.end() || !t->is_string() || t->get_ref<const std::string&>() != token)
        return std::unexpected(kNotFromPage);
    auto p = message.find("p");
    if (p == message.end() || !p->is_string()) return std::unexpected(kMalformed);
    // Moved out of the message, since p is not read again.
    std::string page_id = std::move(p->get_ref<std::string&>());
    auto kind = message.find("kind");
    if (kind != message.end() && !kind->is_string()) return std::unexpected(kMalformed);
    // A hello is not checked with is_current_page, because a hello is what makes its page current.
    if (kind != message.end() && kind->get_ref<const std::string&>() == "hello")
        return HelloMessage{std::move(page_id)};
    if (!is_current_page(page_id)) return std::unexpected(kPageGone);

    if (kind != message.end()) {
        const auto& name = kind->get_ref<const std::string&>();
        if (name == "ready") return ReadyMessage{std::move(page_id)};
        // listening is true for listen and false for unlisten. Any other kind falls through to the
        // command path.
        if (name == "listen" || name == "unlisten") {
            auto event = message.find("event");
            if (event == message.end() || !event->is_string()) return std::unexpected(kMalformed);
            return ListenMessage{std::move(page_id), std::move(event->get_ref<std::string&>()), name == "listen"};
        }
    }
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return std::unexpected(kNoCommand);
    // Without args the call keeps an empty object, so args is always an object.
    CallMessage call{std::move(page_id), std::move(cmd->get_ref<std::string&>()), nlohmann::json::object()};
    if (auto args = message.find("args"); args != message.end()) {
        if (!args->is_object()) return std::unexpected(kMalformed);
        call.args = std::move(*args);
    }
    return call;
}

}  // namespace korimel::shell::bridge

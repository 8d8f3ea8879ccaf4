// A page's message to the native side, read with every member's type checked. Nothing a page
// sends may throw past this point: a message that is not what the bridge script sends is a
// refusal with a fixed text.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace korimel::shell::bridge {

inline constexpr std::string_view kNotFromPage = "message refused: not from this window's page";
inline constexpr std::string_view kPageGone = "message refused: the page that sent it is gone";
inline constexpr std::string_view kNoCommand = "message refused: no command";
inline constexpr std::string_view kMalformed = "message refused: malformed message";
inline constexpr std::string_view kTooDeep = "message refused: nested too deeply";
// The shell itself failed while handling the message.
inline constexpr std::string_view kHandlingFailed = "message refused: the window shell failed to handle it";

// Deeper messages are refused before they are parsed: later walks over the value recurse.
inline constexpr std::size_t kMaxNesting = 512;

// A page load's first message, sent as its document starts: from now on the window's page is
// this one. Messages of any other page are late (a page that was reloaded away).
struct HelloMessage {
    std::string page_id;
};

// The page announces that its listeners are installed.
struct ReadyMessage {
    std::string page_id;
};

// A call of a command or a built-in operation.
struct CallMessage {
    std::string page_id;
    std::string cmd;
    nlohmann::json args;  // always an object
};

// The page now listens to `event` (its first listener came), or no longer does (its last went).
struct ListenMessage {
    std::string page_id;
    std::string event;
    bool listening = true;
};

using PageMessage = std::variant<HelloMessage, ReadyMessage, CallMessage, ListenMessage>;

// Reads `text` as a message carrying `token` from a page that `is_current_page` accepts (asked
// once the token matched; a hello is not asked about). Fails with one of the refusal texts above.
std::expected<PageMessage, std::string_view> read_page_message(
    std::string_view text, std::string_view token,
    const std::function<bool(std::string_view page_id)>& is_current_page);

}  // namespace korimel::shell::bridge

// The script installed at document start in the top frame of every page: the bridge to the
// native side and the marker that tells the page it runs inside the program.
#pragma once

#include <string>
#include <string_view>

namespace korimel::shell {

// The name of the reply-capable script message handler.
inline constexpr std::string_view kMessageHandler = "korimel";

// `token` proves that a message comes from the top frame of the window's own page.
std::string page_script(std::string_view window, std::string_view token);

// Bodies of the functions the native side calls in a page (arguments passed as data).
inline constexpr std::string_view kDeliverEventBody = "return window.__KORIMEL_IPC__.__event(name, payload);";
inline constexpr std::string_view kDeliverChannelBody = "return window.__KORIMEL_IPC__.__channel(id, seq, messages);";

}  // namespace korimel::shell

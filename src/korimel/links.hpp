// Which web links from chat may be handed to the system, and in what form.
#pragma once

#include <string>
#include <string_view>

#include "runtime/error.hpp"

namespace korimel {

inline constexpr std::string_view kLinkMalformed = "This link is malformed.";
inline constexpr std::string_view kLinkSchemeRefused = "Only web and email links can be opened.";
inline constexpr std::string_view kLinkCredentialsRefused = "Links with a user name or password can't be opened.";
inline constexpr std::string_view kLinkHiddenCharacters =
    "This link holds invisible characters that can disguise where it leads, so it can't be opened.";

// The text to open for `url`: an absolute http, https or mailto URL. A mailto link keeps only
// its addresses and the header fields to, cc, bcc, subject and body: anything else a mail
// program may act on (attach, attachment, from, in-reply-to...) is dropped, so a link cannot
// make it attach a local file or change who the mail comes from. A web address with a user name
// or password ("https://bank.example@evil.example/") is refused, and so is any link holding a
// default-ignorable character (a bidirectional control, a zero-width character, a filler, a tag
// character...; utf8::is_invisible_control), written or percent-encoded: each makes a link read as
// another place than the one it leads to.
// Failures: `validation` kLinkMalformed, kLinkSchemeRefused, kLinkCredentialsRefused or
// kLinkHiddenCharacters.
Result<std::string> web_link_to_open(std::string_view url);

}  // namespace korimel

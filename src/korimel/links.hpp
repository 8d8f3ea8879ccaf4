// Which web links from chat may be handed to the system, and in what form.
#pragma once

#include <string>
#include <string_view>

#include "runtime/error.hpp"

namespace korimel {

inline constexpr std::string_view kLinkMalformed = "This link is malformed.";
inline constexpr std::string_view kLinkSchemeRefused = "Only web and email links can be opened.";

// The text to open for `url`: an absolute http, https or mailto URL. A mailto link keeps only
// its addresses and the header fields to, cc, bcc, subject and body: anything else a mail
// program may act on (attach, attachment, from, in-reply-to...) is dropped, so a link cannot
// make it attach a local file or change who the mail comes from.
// Failures: `validation` kLinkMalformed or kLinkSchemeRefused.
Result<std::string> web_link_to_open(std::string_view url);

}  // namespace korimel

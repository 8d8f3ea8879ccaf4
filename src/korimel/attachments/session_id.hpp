// The form of a chat session id the attachment commands accept.
#pragma once

#include <string_view>

#include "runtime/error.hpp"

namespace korimel::attachments {

inline constexpr std::string_view kUnknownSession = "Unknown session.";

// A UUID in one of its written forms (32 digits, hyphenated, braced, "urn:uuid:" in any case),
// digits in either case; the id is then used as given. Otherwise "Unknown session.".
Result<void> validate_session_id(std::string_view session_id);

}  // namespace korimel::attachments

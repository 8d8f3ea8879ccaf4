// Removes credentials and tokens from free text before it is kept or shown.
#pragma once

#include <string>
#include <string_view>

namespace korimel {

inline constexpr std::string_view kRedacted = "[redacted]";

// Applies the redaction patterns in order (three-part web tokens, the whole values of credential
// headers, values after credential keys in their JSON, Python, escaped-JSON and key=value shapes,
// bearer tokens, long opaque runs).
// The patterns are compiled once and shared by every thread.
std::string redact_secrets(std::string_view text);

// The same redaction with every line put through the regular expressions, without the
// shortcuts redact_secrets takes; the tests hold the two to the same results.
std::string redact_secrets_by_patterns(std::string_view text);

}  // namespace korimel

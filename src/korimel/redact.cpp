#include "korimel/redact.hpp"

#include <re2/re2.h>

#include <array>
#include <memory>

namespace korimel {
namespace {

// NOTE: RE2 has no Unicode word boundary: its \b is the ASCII one. Every \b below sits next to an
// ASCII character of the pattern itself, where the ASCII boundary holds wherever the Unicode one
// does, so the ASCII form can only find more secrets, never fewer. White space is spelled out
// as the Unicode set, since RE2's \s is ASCII only.
#define KO_WS "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

struct Pattern {
    std::unique_ptr<RE2> re;
    std::string replacement;
};

std::array<Pattern, 4> compile_patterns() {
    RE2::Options options;
    options.set_log_errors(false);
    auto make = [&](const char* text, const char* replacement) {
        return Pattern{std::make_unique<RE2>(text, options), replacement};
    };
    return {
        // Three-part web tokens whose header starts with "eyJ".
        make(R"(eyJ[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{6,})", "[redacted]"),
        // The value after a credential-bearing key or header: JSON ("key": "v"), escaped JSON
        // (\"key\":\"v\"), Python ('key': 'v'), key=value and header forms, and the same keys
        // behind a prefix such as KORIMEL_ACCESS_TOKEN=.
        make("(?i)(\\b(?:[a-z0-9]+_)*(?:authorization|x-device-credential|access_token|refresh_token|refreshtoken|"
             "accesstoken|device_credential|credential))((?:\\\\?[\"'])?[" KO_WS "]*[:=][" KO_WS "]*(?:\\\\?[\"'])?)"
             "(?:bearer[" KO_WS "]+)?[^" KO_WS ",;\"'\\\\]+",
             "\\1\\2[redacted]"),
        // The token after the word bearer.
        make("(?i)\\b(bearer[" KO_WS "]+)[^" KO_WS ",;\"'\\\\]+", "\\1[redacted]"),
        // Any unbroken run of 40 or more token characters.
        make(R"(\b[A-Za-z0-9_-]{40,}\b)", "[redacted]"),
    };
}

const std::array<Pattern, 4>& redaction_patterns() {
    static const std::array<Pattern, 4> patterns = compile_patterns();
    return patterns;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    std::string out(text);
    for (const auto& pattern : redaction_patterns()) {
        RE2::GlobalReplace(&out, *pattern.re, pattern.replacement);
    }
    return out;
}

}  // namespace korimel

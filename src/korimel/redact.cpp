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

// Cheap tests of what each pattern cannot match without; a line that fails one skips that pattern.
bool has_bearer(std::string_view text) {
    static constexpr std::string_view word = "bearer";
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && (text[i + k] | 0x20) == word[k]) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

bool has_long_run(std::string_view text) {
    std::size_t run = 0;
    for (char c : text) {
        const bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        run = token ? run + 1 : 0;
        if (run >= 40) return true;
    }
    return false;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    std::string out(text);
    const auto& patterns = redaction_patterns();
    if (out.find("eyJ") != std::string::npos) RE2::GlobalReplace(&out, *patterns[0].re, patterns[0].replacement);
    if (out.find_first_of(":=") != std::string::npos) RE2::GlobalReplace(&out, *patterns[1].re, patterns[1].replacement);
    // NOTE: "bearer" under case folding could also be spelt with the Kelvin sign or other
    // non-ASCII folds of its letters; none of them folds to b, e, a or r, so ASCII is enough.
    if (has_bearer(out)) RE2::GlobalReplace(&out, *patterns[2].re, patterns[2].replacement);
    if (has_long_run(out)) RE2::GlobalReplace(&out, *patterns[3].re, patterns[3].replacement);
    return out;
}

}  // namespace korimel

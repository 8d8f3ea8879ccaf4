#include "korimel/redact.hpp"

#include <re2/re2.h>

#include <array>
#include <cstdint>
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

std::array<Pattern, 3> compile_patterns() {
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
    };
}

const std::array<Pattern, 3>& redaction_patterns() {
    static const std::array<Pattern, 3> patterns = compile_patterns();
    return patterns;
}

// Most log lines hold no secret, and nearly all are ASCII. One pass over the line tells which
// rules can match at all; on ASCII text the rules then run as plain scans below, which give
// exactly what the regular expressions give (redact_secrets_by_patterns keeps the expressions,
// and the tests hold the two to the same results). Lines with other characters take the
// expressions for the key and bearer rules, where Unicode white space and case folding matter.

enum : std::uint8_t { kTokenChar = 1, kWordChar = 2, kSpaceChar = 4, kValueStop = 8 };

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || c == '_') classes[c] |= kTokenChar | kWordChar;
        if (c == '-') classes[c] |= kTokenChar;
        if (c == ' ' || (c >= '\t' && c <= '\r')) classes[c] |= kSpaceChar | kValueStop;
        if (c == ',' || c == ';' || c == '"' || c == '\'' || c == '\\') classes[c] |= kValueStop;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

bool is(char c, std::uint8_t what) {
    return (kClasses[static_cast<unsigned char>(c)] & what) != 0;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether text holds `word` (lower case ASCII) at pos, in any case.
bool holds_at(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos > text.size() || text.size() - pos < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (lower(text[pos + k]) != word[k]) return false;
    }
    return true;
}

bool ends_with_at(std::string_view text, std::size_t end, std::string_view word) {
    return end >= word.size() && holds_at(text, end - word.size(), word);
}

struct Hints {
    bool non_ascii = false;
    bool web_token = false;  // "eyJ"
    bool key = false;        // a credential key name and a ":" or "="
    bool bearer = false;
    bool long_run = false;  // 40 token characters in a row
};

// NOTE: under case folding, "k" and "s" also match the Kelvin sign and the long s; no other
// non-ASCII character folds to an ASCII letter, so "bearer", "authorization" and "credential"
// need only the ASCII test.
Hints scan(std::string_view text) {
    Hints hints;
    bool key_name = false;
    bool separator = false;
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is(c, kTokenChar)) {
            if (++run >= 40) hints.long_run = true;
        } else {
            run = 0;
        }
        switch (c) {
        case ':':
        case '=': separator = true; break;
        case 'e':
            if (text.substr(i, 3) == "eyJ") hints.web_token = true;
            break;
        case 'a':
        case 'A':
            if (holds_at(text, i, "authorization") || holds_at(text, i, "accesstoken") ||
                holds_at(text, i, "access_token"))
                key_name = true;
            break;
        case 'b':
        case 'B':
            if (holds_at(text, i, "bearer")) hints.bearer = true;
            break;
        case 'c':
        case 'C':
            if (holds_at(text, i, "credential")) key_name = true;
            break;
        case 'r':
        case 'R':
            if (holds_at(text, i, "refreshtoken") || holds_at(text, i, "refresh_token")) key_name = true;
            break;
        case '\xC5':  // the long s
            hints.non_ascii = true;
            if (i + 1 < text.size() && text[i + 1] == '\xBF') key_name = true;
            break;
        case '\xE2':  // the Kelvin sign
            hints.non_ascii = true;
            if (text.substr(i + 1, 2) == "\x84\xAA") key_name = true;
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x80) hints.non_ascii = true;
        }
    }
    hints.key = key_name && separator;
    return hints;
}

std::size_t skip(std::string_view text, std::size_t pos, std::uint8_t what) {
    while (pos < text.size() && is(text[pos], what)) ++pos;
    return pos;
}

std::size_t skip_value(std::string_view text, std::size_t pos) {
    while (pos < text.size() && !is(text[pos], kValueStop)) ++pos;
    return pos;
}

// Builds the redacted text from the spans a rule finds, copying only when there is one.
class Rewriter {
public:
    explicit Rewriter(std::string_view text) : text_(text) {}

    // Keeps text up to `keep_to`, then writes the marker in place of text up to `resume_at`.
    void redact(std::size_t keep_to, std::size_t resume_at) {
        changed_ = true;
        out_.append(text_.substr(copied_, keep_to - copied_));
        out_.append(kRedacted);
        copied_ = resume_at;
    }

    // Replaces the text with the result when a rule matched anywhere.
    void finish(std::string& text) {
        if (!changed_) return;
        out_.append(text_.substr(copied_));
        text = std::move(out_);
    }

private:
    std::string_view text_;
    std::string out_;
    std::size_t copied_ = 0;
    bool changed_ = false;
};

// eyJ[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{6,}\.[A-Za-z0-9_-]{6,}: each part is a whole run of token
// characters (the dot that must follow is not one), so the runs decide the match. Any text.
void redact_web_tokens(std::string& text) {
    Rewriter rewriter(text);
    const std::string_view view(text);
    std::size_t pos = 0;
    while ((pos = view.find("eyJ", pos)) != std::string_view::npos) {
        std::size_t end = pos + 3;
        bool whole = true;
        for (int part = 0; part < 3 && whole; ++part) {
            const std::size_t start = (part == 0) ? end : end + 1;
            if (part > 0 && (end >= view.size() || view[end] != '.')) {
                whole = false;
                break;
            }
            end = skip(view, start, kTokenChar);
            whole = end - start >= 6;
        }
        if (!whole) {
            ++pos;
            continue;
        }
        rewriter.redact(pos, end);
        pos = end;
    }
    rewriter.finish(text);
}

constexpr std::array<std::string_view, 8> kKeyNames = {
    "authorization", "x-device-credential", "access_token", "refresh_token",
    "refreshtoken",  "accesstoken",         "device_credential", "credential",
};

// (?:[a-z0-9]+_)*: any number of alphanumeric words each followed by "_".
bool is_key_prefix(std::string_view text) {
    bool in_word = false;
    for (char c : text) {
        if (c == '_') {
            if (!in_word) return false;
            in_word = false;
        } else if (is(c, kWordChar)) {
            in_word = true;
        } else {
            return false;
        }
    }
    return !in_word;
}

// The key rule on ASCII text. A key with its prefix is made of token characters and what may
// follow it is not one, so a match starting at `start` spans the whole run of token characters;
// the separator and the value are then each the one way the pattern can read them.
void redact_credential_values_ascii(std::string& text) {
    Rewriter rewriter(text);
    const std::string_view view(text);
    const std::size_t n = view.size();
    std::size_t start = 0;
    while (start < n) {
        // A match starts with a letter or digit after a character that is not a word character.
        if (!is(view[start], kWordChar) || view[start] == '_' || (start > 0 && is(view[start - 1], kWordChar))) {
            ++start;
            continue;
        }
        const std::size_t name_end = skip(view, start, kTokenChar);
        bool named = false;
        bool any_key_ends_here = false;
        for (std::string_view key : kKeyNames) {
            if (name_end - start < key.size() || !ends_with_at(view, name_end, key)) continue;
            any_key_ends_here = true;
            if (is_key_prefix(view.substr(start, name_end - start - key.size()))) {
                named = true;
                break;
            }
        }
        if (!any_key_ends_here) {
            start = name_end;
            continue;
        }
        auto quote_at = [&](std::size_t pos) -> std::size_t {
            if (pos < n && view[pos] == '\\' && pos + 1 < n && (view[pos + 1] == '"' || view[pos + 1] == '\''))
                return 2;
            if (pos < n && (view[pos] == '"' || view[pos] == '\'')) return 1;
            return 0;
        };
        std::size_t pos = name_end;
        std::size_t value_end = 0;
        if (named) {
            pos += quote_at(pos);
            pos = skip(view, pos, kSpaceChar);
            if (pos < n && (view[pos] == ':' || view[pos] == '=')) {
                pos = skip(view, pos + 1, kSpaceChar);
                pos += quote_at(pos);
                if (holds_at(view, pos, "bearer") && pos + 6 < n && is(view[pos + 6], kSpaceChar)) {
                    const std::size_t token = skip(view, pos + 6, kSpaceChar);
                    value_end = skip_value(view, token);
                    if (value_end == token) value_end = 0;
                }
                if (value_end == 0) {
                    value_end = skip_value(view, pos);
                    if (value_end == pos) value_end = 0;
                }
            }
        }
        if (value_end == 0) {
            // What follows the name is the same for every start within it.
            start = named ? name_end : start + 1;
            continue;
        }
        rewriter.redact(pos, value_end);
        start = value_end;
    }
    rewriter.finish(text);
}

// The bearer rule on ASCII text: \b(bearer\s+)[^\s,;"'\\]+ in any case.
void redact_bearer_tokens_ascii(std::string& text) {
    Rewriter rewriter(text);
    const std::string_view view(text);
    const std::size_t n = view.size();
    for (std::size_t start = 0; start + 6 < n;) {
        if (!holds_at(view, start, "bearer") || (start > 0 && is(view[start - 1], kWordChar)) ||
            !is(view[start + 6], kSpaceChar)) {
            ++start;
            continue;
        }
        const std::size_t token = skip(view, start + 6, kSpaceChar);
        const std::size_t end = skip_value(view, token);
        if (end == token) {
            ++start;
            continue;
        }
        rewriter.redact(token, end);
        start = end;
    }
    rewriter.finish(text);
}

// \b[A-Za-z0-9_-]{40,}\b within each run of token characters: the match runs from the first word
// boundary to the last one when they are 40 or more apart ("-" is the one token character that
// is not a word character, so boundaries inside a run sit where "-" meets the others).
void redact_long_runs(std::string& text) {
    Rewriter rewriter(text);
    const std::string_view view(text);
    const std::size_t n = view.size();
    std::size_t pos = 0;
    while (pos < n) {
        if (!is(view[pos], kTokenChar)) {
            ++pos;
            continue;
        }
        const std::size_t begin = pos;
        const std::size_t end = skip(view, pos, kTokenChar);
        pos = end;
        if (end - begin < 40) continue;
        // Next to a character outside the run, a boundary stands where the run has a word character.
        auto boundary = [&](std::size_t at) {
            const bool before = at > begin && view[at - 1] != '-';
            const bool after = at < end && view[at] != '-';
            if (at == begin) return after;
            if (at == end) return before;
            return before != after;
        };
        std::size_t last = end;
        while (last > begin && !boundary(last)) --last;
        std::size_t first = begin;
        while (first + 40 <= last && !boundary(first)) ++first;
        if (first + 40 > last) continue;
        rewriter.redact(first, last);
    }
    rewriter.finish(text);
}

void replace_all(std::string& text, const Pattern& pattern) {
    RE2::GlobalReplace(&text, *pattern.re, pattern.replacement);
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    std::string out(text);
    const Hints hints = scan(text);
    // A replacement only ever takes away what these hints look for, so hints from the original
    // line stay valid for the later rules: a rule skipped by them cannot match.
    if (hints.web_token) redact_web_tokens(out);
    if (hints.key) {
        if (hints.non_ascii) {
            replace_all(out, redaction_patterns()[1]);
        } else {
            redact_credential_values_ascii(out);
        }
    }
    if (hints.bearer) {
        if (hints.non_ascii) {
            replace_all(out, redaction_patterns()[2]);
        } else {
            redact_bearer_tokens_ascii(out);
        }
    }
    if (hints.long_run) redact_long_runs(out);
    return out;
}

std::string redact_secrets_by_patterns(std::string_view text) {
    std::string out(text);
    for (const auto& pattern : redaction_patterns()) replace_all(out, pattern);
    redact_long_runs(out);
    return out;
}

}  // namespace korimel

#include "korimel/redact.hpp"

#include <re2/re2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace korimel {
namespace {

// NOTE: RE2 has no Unicode word boundary: its \b is the ASCII one. Every \b below sits next to an
// ASCII character of the pattern itself, where the ASCII boundary holds wherever the Unicode one
// does, so the ASCII form can only find more secrets, never fewer. White space is spelled out
// as the Unicode set, since RE2's \s is ASCII only.
#define KO_WS \
    "\\t\\n\\x0B\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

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
        // The whole value of a credential header, whatever its scheme ("Digest" lists several
        // quoted fields; the stand-in's "Device" is no scheme this code knows): a quoted value up
        // to its closing quote, an unquoted one up to the end of the line or an escaped line
        // break (headers printed as a byte string: "\r\nAuthorization: ...\r\n"). Names as below.
        make("(?i)((?:\\b|\\\\[nrt])(?:[a-z0-9]+_)*(?:authorization|x-device-credential)"
             "(?:\\\\?[\"'])?[" KO_WS "]*[:=][" KO_WS "]*)"
             "(?:(\")(?:[^\"\\\\]|\\\\(?s:.))*|(')(?:[^'\\\\]|\\\\(?s:.))*|(\\\\\")(?:[^\\\\]|\\\\[^\"])*|"
             "(\\\\')(?:[^\\\\]|\\\\[^'])*|[^" KO_WS "\"'\\\\](?:[^\\r\\n\\\\]|\\\\[^nrt\\r\\n])*)",
             "\\1\\2\\3\\4\\5[redacted]"),
        // The value after a credential-bearing key: JSON ("key": "v"), escaped JSON
        // (\"key\":\"v\"), Python ('key': 'v'), key=value and header forms, and the same keys
        // behind a prefix such as KORIMEL_ACCESS_TOKEN=. A name may also follow an escaped line
        // break or tab. A value's scheme word goes with its credentials, and an escaped "/" (JSON
        // may write one as "\/") stays inside the value.
        make("(?i)((?:\\b|\\\\[nrt])(?:[a-z0-9]+_)*(?:access_token|refresh_token|access-token|refresh-token|"
             "refreshtoken|accesstoken|device_credential|device-credential|credential))"
             "((?:\\\\?[\"'])?[" KO_WS "]*[:=][" KO_WS "]*(?:\\\\?[\"'])?)"
             "(?:(?:bearer|basic|dpop|negotiate|ntlm|token)[" KO_WS "]+)*(?:[^" KO_WS ",;\"'\\\\]|\\\\/)+",
             "\\1\\2[redacted]"),
        // The token after the word bearer (after the last one, when the word comes twice).
        make("(?i)((?:\\b|\\\\[nrt])bearer[" KO_WS "]+(?:bearer[" KO_WS "]+)*)(?:[^" KO_WS ",;\"'\\\\]|\\\\/)+",
             "\\1[redacted]"),
    };
}

const std::array<Pattern, 4>& redaction_patterns() {
    static const std::array<Pattern, 4> patterns = compile_patterns();
    return patterns;
}

// Most log lines hold no secret. One pass over the line tells which rules can match at all; the
// rules then run as plain scans below, which give exactly what the regular expressions give
// (redact_secrets_by_patterns keeps the expressions, and the tests hold the two to the same
// results). The scans read every character beyond ASCII as one that is neither a word character
// nor white space, as RE2 does here; a line with one that the rules treat otherwise (white space, a
// case fold of an ASCII letter, bytes that are no UTF-8) takes the expressions for the key and
// bearer rules.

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

bool is(char c, std::uint8_t what) { return (kClasses[static_cast<unsigned char>(c)] & what) != 0; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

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
    bool needs_patterns = false;  // a character the plain scans do not read as the expressions do
    bool web_token = false;       // "eyJ"
    bool key = false;             // a credential key name and a ":" or "="
    bool bearer = false;
    bool long_run = false;  // 40 token characters in a row
};

// The length of the well-formed UTF-8 character at `pos` (no overlong forms, no surrogates,
// nothing past U+10FFFF) and its code point; length 0 when the bytes are not one.
std::pair<std::size_t, char32_t> utf8_char(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    const unsigned char lead = byte(0);
    const std::size_t size = (lead >= 0xC2 && lead <= 0xDF)   ? 2
                             : (lead >= 0xE0 && lead <= 0xEF) ? 3
                             : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                              : 0;
    if (size == 0 || text.size() - pos < size) return {0, 0};
    char32_t code = lead & (0x7F >> size);
    for (std::size_t k = 1; k < size; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (byte(k) & 0x3F);
    }
    const bool overlong = (size == 3 && code < 0x800) || (size == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {0, 0};
    return {size, code};
}

// Characters beyond ASCII that the rules treat differently from any other letter: white space,
// and the Kelvin sign and the long s, which fold to "k" and "s" under case folding (no other
// non-ASCII character folds to an ASCII letter).
bool is_special_non_ascii(char32_t code) {
    return code == 0x85 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 ||
           code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000 || code == 0x212A || code == 0x17F;
}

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
                    holds_at(text, i, "access_token") || holds_at(text, i, "access-token"))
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
                if (holds_at(text, i, "refreshtoken") || holds_at(text, i, "refresh_token") ||
                    holds_at(text, i, "refresh-token"))
                    key_name = true;
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x80) {
                    const auto [size, code] = utf8_char(text, i);
                    if (size == 0 || is_special_non_ascii(code)) {
                        hints.needs_patterns = true;
                        // A folded letter may spell a key name the ASCII test above cannot see.
                        if (code == 0x212A || code == 0x17F) key_name = true;
                    } else {
                        i += size - 1;
                    }
                }
        }
    }
    hints.key = key_name && separator;
    return hints;
}

std::size_t skip(std::string_view text, std::size_t pos, std::uint8_t what) {
    while (pos < text.size() && is(text[pos], what)) ++pos;
    return pos;
}

// [^\s,;"'\\]|\\/ any number of times.
std::size_t skip_value(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        if (!is(text[pos], kValueStop)) {
            ++pos;
        } else if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] == '/') {
            pos += 2;
        } else {
            break;
        }
    }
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
        const std::size_t first_part_end = skip(view, end, kTokenChar);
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
            // An "eyJ" later in the same run has a shorter first part and the same later parts:
            // it cannot match either, and walking the run again from each would be quadratic.
            pos = first_part_end;
            continue;
        }
        rewriter.redact(pos, end);
        pos = end;
    }
    rewriter.finish(text);
}

constexpr std::array<std::string_view, 2> kHeaderNames = {"authorization", "x-device-credential"};
constexpr std::array<std::string_view, 9> kKeyNames = {
    "access_token", "refresh_token",     "access-token",      "refresh-token", "refreshtoken",
    "accesstoken",  "device_credential", "device-credential", "credential",
};

// Whether a name starting with a word character at `pos` may begin a match: after a word boundary,
// or right after an escaped line break or tab (a backslash and n, r or t, in any case).
bool starts_word(std::string_view text, std::size_t pos) {
    if (pos == 0 || !is(text[pos - 1], kWordChar)) return true;
    if (pos < 2 || text[pos - 2] != '\\') return false;
    const char escape = lower(text[pos - 1]);
    return escape == 'n' || escape == 'r' || escape == 't';
}

constexpr std::string_view kBearer = "bearer";
constexpr std::array<std::string_view, 6> kSchemes = {kBearer, "basic", "dpop", "negotiate", "ntlm", "token"};

struct Span {
    std::size_t begin;
    std::size_t end;
};

// The value at `pos` behind any number of `words`, each followed by white space:
// (?:(?:word|...)\s+)*(?:[^\s,;"'\\]|\\/)+. With nothing after the last word, that word is the value.
template <std::size_t N>
std::optional<Span> value_after_words(std::string_view text, std::size_t pos,
                                      const std::array<std::string_view, N>& words) {
    std::optional<std::size_t> last_word;
    for (bool more = true; more;) {
        more = false;
        for (std::string_view word : words) {
            const std::size_t after = pos + word.size();
            if (holds_at(text, pos, word) && after < text.size() && is(text[after], kSpaceChar)) {
                last_word = pos;
                pos = skip(text, after, kSpaceChar);
                more = true;
                break;
            }
        }
    }
    if (const std::size_t end = skip_value(text, pos); end > pos) return Span{pos, end};
    if (last_word) return Span{*last_word, skip_value(text, *last_word)};
    return std::nullopt;
}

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

// Whether the run of token characters [begin, end) can be the whole name of a match: some key
// ends it, and a start where a word starts leaves before that key only (?:[a-z0-9]+_)*.
// NOTE: such a prefix holds no "-", so the only start worth trying lies just after the last "-"
// before the key or, with none, where the run begins (or one later, after an escaped line break):
// trying every start in the run would make a long hyphenated run quadratic.
bool names_a_key(std::string_view text, std::size_t begin, std::size_t end, std::span<const std::string_view> keys) {
    for (std::string_view key : keys) {
        if (end - begin < key.size() || !ends_with_at(text, end, key)) continue;
        const std::size_t key_start = end - key.size();
        std::size_t from = begin;
        if (const auto dash = text.substr(begin, key_start - begin).rfind('-'); dash != std::string_view::npos)
            from = begin + dash + 1;
        for (std::size_t start = from; start <= key_start && start <= from + 1; ++start) {
            if (is(text[start], kWordChar) && text[start] != '_' && starts_word(text, start) &&
                is_key_prefix(text.substr(start, key_start - start)))
                return true;
        }
    }
    return false;
}

// The position just past an opening quote at `pos` (", ', \" or \'); `pos` itself when there is none.
std::size_t after_quote(std::string_view text, std::size_t pos) {
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) return pos + 1;
    if (pos + 1 < text.size() && text[pos] == '\\' && (text[pos + 1] == '"' || text[pos + 1] == '\'')) return pos + 2;
    return pos;
}

// Where the separator after a name that ends at `pos` ends: (?:\\?["'])?\s*[:=]\s*.
std::optional<std::size_t> after_separator(std::string_view text, std::size_t pos) {
    pos = skip(text, after_quote(text, pos), kSpaceChar);
    if (pos >= text.size() || (text[pos] != ':' && text[pos] != '=')) return std::nullopt;
    return skip(text, pos + 1, kSpaceChar);
}

// Runs `rule` on each run of token characters that names one of `keys` (see names_a_key); the
// rule answers the span to redact, and the scan goes on after it.
template <class Rule>
void redact_named_values(std::string& text, std::span<const std::string_view> keys, Rule rule) {
    Rewriter rewriter(text);
    const std::string_view view(text);
    std::size_t pos = 0;
    while (pos < view.size()) {
        if (!is(view[pos], kTokenChar)) {
            ++pos;
            continue;
        }
        const std::size_t name_begin = pos;
        pos = skip(view, pos, kTokenChar);
        if (!names_a_key(view, name_begin, pos, keys)) continue;
        const auto value_at = after_separator(view, pos);
        if (!value_at) continue;
        const std::optional<Span> value = rule(view, *value_at);
        if (!value) continue;
        rewriter.redact(value->begin, value->end);
        pos = value->end;
    }
    rewriter.finish(text);
}

// The header rule as a plain scan: the whole value at `pos`, quoted or up to the line's end.
std::optional<Span> header_value(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    const std::size_t begin = after_quote(text, pos);
    std::size_t end = begin;
    if (begin == pos + 1) {
        // (?:[^"\\]|\\.)* up to the same quote: an escape takes the character after it.
        while (end < n && text[end] != text[pos]) {
            if (text[end] == '\\' && end + 1 >= n) break;
            end += text[end] == '\\' ? 2 : 1;
        }
    } else if (begin == pos + 2) {
        // (?:[^\\]|\\[^"])* up to the same escaped quote.
        while (end < n && text[end] != '\\') ++end;
        while (end + 1 < n && text[end + 1] != text[pos + 1]) {
            end += 2;
            while (end < n && text[end] != '\\') ++end;
        }
    } else {
        // Unquoted: up to a line break, escaped or not.
        if (end >= n || is(text[end], kSpaceChar) || text[end] == '"' || text[end] == '\'' || text[end] == '\\')
            return std::nullopt;
        for (++end; end < n && text[end] != '\r' && text[end] != '\n'; ++end) {
            if (text[end] != '\\') continue;
            const char next = end + 1 < n ? lower(text[end + 1]) : 'n';
            if (next == 'n' || next == 'r' || next == 't' || next == '\r' || next == '\n') break;
            ++end;
        }
    }
    return Span{begin, end};
}

// The bearer rule as a plain scan: ((?:\b|\\[nrt])bearer\s+(?:bearer\s+)*)(?:[^\s,;"'\\]|\\/)+ in any case.
void redact_bearer_tokens(std::string& text) {
    Rewriter rewriter(text);
    const std::string_view view(text);
    const std::size_t n = view.size();
    for (std::size_t start = 0; start + 6 < n;) {
        if (!holds_at(view, start, kBearer) || !starts_word(view, start) || !is(view[start + 6], kSpaceChar)) {
            ++start;
            continue;
        }
        const auto value = value_after_words(view, skip(view, start + 6, kSpaceChar), std::array{kBearer});
        if (!value) {
            ++start;
            continue;
        }
        rewriter.redact(value->begin, value->end);
        start = value->end;
    }
    rewriter.finish(text);
}

// Whether the character whose UTF-8 bytes are `bytes` is a word character in Unicode's sense
// (letters, digits, marks, connector punctuation). Bytes that are no character are not.
bool is_unicode_word_char(std::string_view bytes) {
    static const RE2 word("[\\p{L}\\p{M}\\p{N}\\p{Pc}]");
    return RE2::FullMatch(bytes, word);
}

std::string_view char_before(std::string_view text, std::size_t pos) {
    std::size_t start = pos;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0 && pos - start < 4) --start;
    return text.substr(start, pos - start);
}

std::string_view char_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.substr(pos, size);
}

// \b[A-Za-z0-9_-]{40,}\b within each run of token characters: the match runs from the first word
// boundary to the last one when they are 40 or more apart ("-" is the one token character that
// is not a word character, so boundaries inside a run sit where "-" meets the others).
// NOTE: at the ends of a run the boundary is the Unicode one where that finds more: a "-" next to
// a non-ASCII letter ("名前-" and 39 more) starts a run of 40, which RE2's ASCII \b would miss.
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
        // What stands next to the run is no ASCII word character (the run would include it).
        auto boundary = [&](std::size_t at) {
            const bool before = at > begin && view[at - 1] != '-';
            const bool after = at < end && view[at] != '-';
            if (at == begin) {
                return after || (begin > 0 && static_cast<unsigned char>(view[begin - 1]) >= 0x80 &&
                                 is_unicode_word_char(char_before(view, begin)));
            }
            if (at == end) {
                return before || (end < n && static_cast<unsigned char>(view[end]) >= 0x80 &&
                                  is_unicode_word_char(char_at(view, end)));
            }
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
        if (hints.needs_patterns) {
            replace_all(out, redaction_patterns()[1]);
            replace_all(out, redaction_patterns()[2]);
        } else {
            redact_named_values(out, kHeaderNames, header_value);
            // The scheme words go with the value.
            redact_named_values(out, kKeyNames, [](std::string_view text, std::size_t pos) -> std::optional<Span> {
                const std::size_t begin = after_quote(text, pos);
                const auto value = value_after_words(text, begin, kSchemes);
                if (!value) return std::nullopt;
                return Span{begin, value->end};
            });
        }
    }
    if (hints.bearer) {
        if (hints.needs_patterns) {
            replace_all(out, redaction_patterns()[3]);
        } else {
            redact_bearer_tokens(out);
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

/*
 * Reads JSON text into an nlohmann value in one forward pass. A Reader holds a cursor over the
 * text and descends by one recursive call per value, passing the nesting depth down so that an
 * array or object past the limit stops the read before its bytes are read. Strings copy whole runs
 * of plain bytes, which skip_plain finds eight at a time. Anything outside the plain subset, and
 * anything malformed, ends the read with not_plain, and the caller can then fall back to nlohmann.
 * The Reader keeps the first failure's kind, and read returns it.
 */
#include "shell/bridge/plain_json.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace korimel::shell::bridge {

namespace {

// Bytes a string copies as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
    // Every entry starts false, so bytes below 0x20 and every byte from 0x80 up, which covers each
    // byte of non-ASCII UTF-8, stop a run; 0x7F counts as plain.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Skips the plain bytes from `p`, eight at a time while no byte of a word needs a look.
const char* skip_plain(const char* p, const char* end) {
    // Multiplying kOnes by a byte repeats that byte in all eight lanes, and kHighs keeps each
    // lane's top bit; has_zero is the usual word trick that is nonzero when some byte of v is
    // zero.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        // a byte below 0x20, at or past 0x80, a quote or a backslash
        std::uint64_t special = ((v - kOnes * 0x20) | v) & kHighs;
        // XOR with a word of repeated quotes or backslashes turns each matching byte into zero,
        // which has_zero then flags.
        special |= has_zero(v ^ (kOnes * '"')) | has_zero(v ^ (kOnes * '\\'));
        // A flagged word is checked again byte by byte below, so a flag raised on a plain byte by
        // a borrow between lanes costs only speed.
        if (special) break;
        p += 8;
    }
    while (p != end && kPlain[static_cast<unsigned char>(*p)]) ++p;
    // Returns the first byte that is not plain, or end; the caller decides whether that byte
    // closes the string, starts an escape or fails.
    return p;
}

class Reader {
public:
    Reader(std::string_view text, std::size_t max_depth)
        : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

    // Parses one value and then allows only whitespace: for "1 2", the 1 is read and the 2 then
    // fails with not_plain.
    std::expected<nlohmann::json, PlainJsonFailure> read() {
        nlohmann::json out;
        if (!value(out, 0)) return std::unexpected(failure_);
        skip_space();
        if (p_ != end_) return std::unexpected(PlainJsonFailure::not_plain);
        return out;
    }

private:
    // Records why the read failed and returns false, so that callers can write return fail(); when
    // no reason is given, the reason is not_plain.
    bool fail(PlainJsonFailure why = PlainJsonFailure::not_plain) {
        failure_ = why;
        return false;
    }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    // Checks the length first, so "tru" at the end of the text fails without reading past end_.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // Depth counts the enclosing arrays and objects. A top-level scalar is at 0, and each
    // container checks depth + 1 against the limit itself, so no check is needed here.
    bool value(nlohmann::json& out, std::size_t depth) {
        skip_space();
        if (p_ == end_) return fail();
        // The first byte picks the kind; every other byte, including '-' and the digits, goes to
        // number, which fails on anything that is not a number.
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': return literal("true") ? (out = true, true) : fail();
            case 'f': return literal("false") ? (out = false, true) : fail();
            case 'n': return literal("null") ? (out = nullptr, true) : fail();
            default: return number(out);
        }
    }

    bool object(nlohmann::json& out, std::size_t depth) {
        // With max_depth 1, in "[[1]]" the outer array is at depth 1 and passes, while the inner
        // array is at 2 and fails with too_deep.
        if (depth > max_depth_) return fail(PlainJsonFailure::too_deep);
        ++p_;
        out = nlohmann::json::object();
        skip_space();
        if (take('}')) return true;
        for (;;) {
            skip_space();
            std::string key;
            // Keys go through the same string reader, so an unquoted key or a key with non-ASCII
            // text fails with not_plain.
            if (!string(key)) return false;
            skip_space();
            if (!take(':')) return fail();
            // NOTE: a member given twice keeps the last value, as nlohmann's reader does.
            if (!value(out[std::move(key)], depth)) return false;
            skip_space();
            if (take('}')) return true;
            // A trailing comma, as in {"a":1,}, sends the loop back to read a key at '}', and that
            // read fails with not_plain.
            if (!take(',')) return fail();
        }
    }

    bool array(nlohmann::json& out, std::size_t depth) {
        if (depth > max_depth_) return fail(PlainJsonFailure::too_deep);
        ++p_;
        out = nlohmann::json::array();
        skip_space();
        if (take(']')) return true;
        for (;;) {
            nlohmann::json item;
            // A failed value returns false without calling fail again, so a too_deep raised
            // further down reaches read unchanged.
            if (!value(item, depth)) return false;
            out.push_back(std::move(item));
            skip_space();
            if (take(']')) return true;
            if (!take(',')) return fail();
        }
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool string(std::string& out) {
        if (!take('"')) return fail();
        for (;;) {
            const char* run = p_;
            // Appends the whole plain run at once, before looking at the byte that ended it.
            p_ = skip_plain(p_, end_);
            out.append(run, p_);
            if (p_ == end_) return fail();
            char c = *p_++;
            if (c == '"') return true;
            if (c != '\\' || p_ == end_) return fail();  // control characters, non-ASCII text
            switch (char e = *p_++) {
                case '"':
                case '\\':
                case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (end_ - p_ < 4) return fail();
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        int h = hex(*p_++);
                        if (h < 0) return fail();
                        code = code << 4 | static_cast<unsigned>(h);
                    }
                    if (code >= 0xD800 && code <= 0xDFFF) return fail();  // surrogates: nlohmann pairs them
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | code >> 6);
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | code >> 12);
                        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default: return fail();
            }
        }
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(nlohmann::json& out) {
        // start includes the sign, so from_chars parses the whole literal, minus sign and all.
        const char* start = p_;
        auto digits = [&] {
            const char* from = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            return p_ - from;
        };
        bool negative = take('-');
        if (p_ == end_) return fail();
        // A leading zero takes no further digits: in "01" only the 0 is read, and the 1 then fails
        // where a comma, a closing bracket or the end is required.
        if (*p_ == '0') ++p_;
        else if (digits() == 0) return fail();
        bool integral = true;
        if (take('.')) {
            integral = false;
            if (digits() == 0) return fail();
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integral = false;
            if (!take('+')) take('-');
            if (digits() == 0) return fail();
        }
        // NOTE: from_chars rounds correctly, as the strtod behind nlohmann's reader does; what
        // does not fit (an integer past 64 bits, a float past double) is nlohmann's to decide.
        if (!integral) {
            double d = 0;
            // A fraction or an exponent makes the value a double, so 1e2 gives the float 100.0 and
            // not an integer.
            auto [end, ec] = std::from_chars(start, p_, d);
            if (ec != std::errc() || end != p_) return fail();
            out = d;
        } else if (negative) {
            std::int64_t n = 0;
            auto [end, ec] = std::from_chars(start, p_, n);
            if (ec != std::errc() || end != p_) return fail();
            out = n;
        } else {
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(start, p_, n);
            if (ec != std::errc() || end != p_) return fail();
            out = n;
        }
        return true;
    }

    const char* p_;
    const char* end_;
    std::size_t max_depth_;
    PlainJsonFailure failure_ = PlainJsonFailure::not_plain;
};

}  // namespace

// Every call builds a fresh Reader, so no cursor or failure carries over from one read to the
// next.
std::expected<nlohmann::json, PlainJsonFailure> read_plain_json(std::string_view text, std::size_t max_depth) {
    return Reader(text, max_depth).read();
}

}  // namespace korimel::shell::bridge

/*
 * Parses version text into a SemanticVersion and ranks two versions by precedence. Parsing drops
 * an optional leading "v", checks and discards build metadata after the first "+", splits the
 * pre-release off at the first "-", then needs exactly three numeric core parts. Comparison goes
 * major, minor, patch, then the pre-release lists identifier by identifier. The parser refuses
 * leading zeros, which is what lets numeric identifiers be ranked by length.
 */
#include "korimel/updates/version.hpp"

#include <algorithm>
#include <charconv>

namespace korimel::updates {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits, no leading zero unless it is "0".
std::optional<std::uint64_t> number(std::string_view s) {
    // Leading zeros are refused ("01"). from_chars reports a number beyond 64 bits as out of
    // range, so an over-long part also yields nothing.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Always yields at least one part: an empty text gives one empty part, and "1..2" gives "1", "",
// "2". Callers refuse empty parts through their non-empty checks.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool an = is_digits(a), bn = is_digits(b);
    if (an && bn) {
        if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
        return a.compare(b) <=> 0;
    }
    // Numeric identifiers rank below alphanumeric ones, and two alphanumeric ones compare byte by
    // byte.
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // When either side has no pre-release, comparing the two empty() flags ranks a release above a
    // pre-release: 1.0.0 against 1.0.0-alpha is true <=> false, which is greater, and two releases
    // compare equal.
    if (pre_release.empty() || other.pre_release.empty()) return pre_release.empty() <=> other.pre_release.empty();
    const auto n = std::min(pre_release.size(), other.pre_release.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
    // When all shared identifiers are equal the longer list ranks higher, so alpha < alpha.1.
    return pre_release.size() <=> other.pre_release.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // Metadata is cut off before the pre-release search, so a "-" inside it is not taken as a
    // pre-release. An empty metadata part ("1.0.0+") fails the identifier check.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.'))
            if (!identifier_chars(part)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    SemanticVersion v;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (!pre.empty()) {
        for (auto part : split(pre, '.')) {
            if (!identifier_chars(part)) return std::nullopt;
            if (is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
            v.pre_release.emplace_back(part);
        }
    }
    return v;
}

}  // namespace korimel::updates

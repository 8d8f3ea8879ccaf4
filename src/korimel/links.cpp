#include "korimel/links.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>

#include "runtime/utf8.hpp"

namespace korimel {

namespace {

constexpr std::array<std::string_view, 5> kMailFieldsKept{"to", "cc", "bcc", "subject", "body"};

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The scheme of an absolute URL, lower-cased: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
std::optional<std::string> scheme_of(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Percent-decodes `text`; nullopt when an escape is broken.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// `text` with every well-formed escape decoded and the rest kept as written: what a browser or
// a mail program may show of it.
std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int hi = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
        if (lo < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

bool hides_characters(std::string_view text) {
    return utf8::has_invisible_controls(utf8::decode_lossy(text)) ||
           utf8::has_invisible_controls(utf8::decode_lossy(percent_decode_lenient(text)));
}

bool is_space_or_control(char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
}

// Links are read the way a browser reads an address typed or pasted by hand: blanks and control
// characters around it go, tabs and line breaks inside it go, and any other blank or control
// character inside it is percent-encoded (an inner space becomes "%20").
std::string lenient_link_text(std::string_view url) {
    while (!url.empty() && is_space_or_control(url.front())) url.remove_prefix(1);
    while (!url.empty() && is_space_or_control(url.back())) url.remove_suffix(1);
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (is_space_or_control(c)) {
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
            continue;
        }
        out += c;
    }
    return out;
}

Result<std::string> web_link(std::string_view url) {
    using Handle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
    Handle handle(curl_url(), &curl_url_cleanup);
    if (!handle) return fail(ErrorKind::validation, kLinkMalformed);
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return fail(ErrorKind::validation, kLinkMalformed);
    for (auto part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        char* given = nullptr;
        const bool present = curl_url_get(handle.get(), part, &given, 0) == CURLUE_OK;
        curl_free(given);
        if (present) return fail(ErrorKind::validation, kLinkCredentialsRefused);
    }
    char* normalised = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &normalised, 0) != CURLUE_OK || !normalised)
        return fail(ErrorKind::validation, kLinkMalformed);
    std::string out(normalised);
    curl_free(normalised);
    return out;
}

// mailto:[addresses]["?" field *("&" field)]["#" fragment], RFC 6068. The fragment means
// nothing to a mail program and is dropped with the fields that are not kept.
Result<std::string> mail_link(std::string_view url) {
    std::string_view rest = url.substr(url.find(':') + 1);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view addresses = rest.substr(0, rest.find('?'));
    std::string_view query = addresses.size() < rest.size() ? rest.substr(addresses.size() + 1) : std::string_view{};
    if (!percent_decode(addresses)) return fail(ErrorKind::validation, kLinkMalformed);

    std::string kept;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (field.empty()) continue;
        auto eq = field.find('=');
        auto name = percent_decode(field.substr(0, eq));
        if (!name || (eq != std::string_view::npos && !percent_decode(field.substr(eq + 1))))
            return fail(ErrorKind::validation, kLinkMalformed);
        // Field names are case-insensitive, and a mail program decodes them before it reads them.
        std::transform(name->begin(), name->end(), name->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::find(kMailFieldsKept.begin(), kMailFieldsKept.end(), *name) == kMailFieldsKept.end()) continue;
        kept += kept.empty() ? "?" : "&";
        kept += field;
    }
    return "mailto:" + std::string(addresses) + kept;
}

}  // namespace

Result<std::string> web_link_to_open(std::string_view url) {
    const std::string text = lenient_link_text(url);
    auto scheme = scheme_of(text);
    if (!scheme) return fail(ErrorKind::validation, kLinkMalformed);
    if ((*scheme == "http" || *scheme == "https" || *scheme == "mailto") && hides_characters(text))
        return fail(ErrorKind::validation, kLinkHiddenCharacters);
    if (*scheme == "http" || *scheme == "https") return web_link(text);
    if (*scheme == "mailto") return mail_link(text);
    return fail(ErrorKind::validation, kLinkSchemeRefused);
}

}  // namespace korimel

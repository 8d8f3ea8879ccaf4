/*
 * Takes the service base addresses from the environment or built-in defaults, checks them with
 * libcurl's URL parser and reduces them to a normalised BaseUrl. validate_base_url is the single
 * gate: api_base_url and portal_url only choose the raw text and hand it over. join_api_url and
 * credential_origin build on the normalised text, scheme, host, port and path.
 */
#include "korimel/api/url.hpp"

#include "runtime/expected.hpp"
#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace korimel {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Absence of the part and a libcurl failure both give nullopt; the text is copied before
// curl_free, so the result owns its bytes.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* out = nullptr;
    if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    // A value that is not valid text counts as unset.
    if (!v || !utf8::valid(v)) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::string trim_trailing_slash(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

std::expected<BaseUrl, std::string> validate_base_url(std::string_view raw, std::string_view variable,
                                                      std::string_view label) {
    std::string text(trim(raw));
    std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
    auto invalid = [&] { return std::unexpected(fmt::format("{} is not a valid URL", variable)); };
    if (!u || text.empty()) return invalid();
    // No scheme guessing: a text without "scheme://" is not an absolute URL.
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return invalid();
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return invalid();

    auto user = part(u.get(), CURLUPART_USER);
    auto password = part(u.get(), CURLUPART_PASSWORD);
    if ((user && !user->empty()) || (password && !password->empty()))
        return std::unexpected(fmt::format("{} must not contain credentials", variable));
    // NOTE: the parser drops an empty query or fragment, but a lone "?" or "#" still counts.
    if (part(u.get(), CURLUPART_QUERY) || part(u.get(), CURLUPART_FRAGMENT) ||
        text.find_first_of("?#") != std::string::npos)
        return std::unexpected(fmt::format("{} must not contain a query or fragment", variable));

    BaseUrl url;
    url.scheme = lower(*scheme);
    url.host = lower(*host);
    if (url.scheme == "http") {
        // Plain http is accepted only for these loopback host texts; the bracketed and bare forms
        // of ::1 are both listed.
        static constexpr std::string_view kLoopback[] = {"localhost", "127.0.0.1", "[::1]", "::1"};
        if (std::find(std::begin(kLoopback), std::end(kLoopback), url.host) == std::end(kLoopback))
            return std::unexpected(fmt::format("{} must use HTTPS when it is remote", label));
    } else if (url.scheme != "https") {
        return std::unexpected(fmt::format("{} must be http(s)", variable));
    }
    if (auto port = part(u.get(), CURLUPART_PORT)) {
        unsigned p = static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10));
        unsigned default_port = url.scheme == "https" ? 443 : 80;
        if (p != default_port) url.port = p;
    }
    url.path = trim_trailing_slash(part(u.get(), CURLUPART_PATH).value_or(""));
    url.text = url.scheme + "://" + url.host + (url.port ? ":" + std::to_string(*url.port) : "") +
               (url.path.empty() ? "/" : url.path);
    return url;
}

std::expected<BaseUrl, std::string> api_base_url() {
    // A variable that is set wins even when empty, and validation then fails rather than falling
    // back to the default.
    auto value = env_text(kApiUrlVariable.data()).value_or(std::string(kDefaultApiUrl));
    return validate_base_url(value, kApiUrlVariable, kApiLabel);
}

std::expected<std::string, std::string> portal_url() {
    auto value = env_text(kPortalUrlVariable.data()).value_or(std::string(kDefaultPortalUrl));
    auto url = KO_TRY(validate_base_url(value, kPortalUrlVariable, kPortalLabel));
    return trim_trailing_slash(url.text);
}

std::string join_api_url(const BaseUrl& base, std::string_view path) {
    return trim_trailing_slash(base.text) + std::string(path);
}

std::string credential_origin(const BaseUrl& base) {
    unsigned port = base.port.value_or(base.scheme == "https" ? 443 : 80);
    return base.scheme + "://" + base.host + ":" + std::to_string(port) + base.path;
}

}  // namespace korimel

/*
 * Builds the update endpoint and reads its release manifest. `fill_endpoint` puts the platform and
 * running version into `{{name}}` placeholders, also in their percent-encoded spellings;
 * `read_manifest` turns the server's status and body into a newer `Release`, nothing, or an
 * `unavailable` failure; `form_encode` escapes text for form bodies.
 */
#include "korimel/updates/manifest.hpp"

#include <fmt/format.h>

#include "korimel/updates/version.hpp"

namespace korimel::updates {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // placeholder is not expanded again.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

UpdaterFailure unavailable(std::string text) { return {FailureGroup::unavailable, std::move(text)}; }

const nlohmann::json* text_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    // A member that is missing and one that is not a string are both treated as absent.
    return it != object.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

Platform this_platform() {
#if defined(__aarch64__)
    return {"linux", "aarch64"};
#else
    return {"linux", "x86_64"};
#endif
}

std::string fill_endpoint(std::string endpoint, const Platform& platform, std::string_view current_version) {
    const std::pair<std::string_view, std::string_view> names[] = {
        {"target", platform.target}, {"arch", platform.arch}, {"current_version", current_version}};
    for (auto [name, value] : names) {
        // The format yields double braces around the name, such as "{{arch}}"; the two encoded
        // forms cover "%7B%7Barch%7D%7D" in upper-case or lower-case hex.
        replace_all(endpoint, fmt::format("{{{{{}}}}}", name), value);
        replace_all(endpoint, fmt::format("%7B%7B{}%7D%7D", name), value);
        replace_all(endpoint, fmt::format("%7b%7b{}%7d%7d", name), value);
    }
    return endpoint;
}

std::expected<std::optional<Release>, UpdaterFailure> read_manifest(std::uint16_t status, std::string_view body,
                                                                    const Platform& platform,
                                                                    std::string_view current_version,
                                                                    bool endpoint_is_https) {
    // A 204 answer yields no release rather than a failure.
    if (status == 204) return std::nullopt;
    if (status < 200 || status > 299)
        return std::unexpected(unavailable(fmt::format("The update server answered {}.", status)));
    auto manifest = nlohmann::json::parse(body, nullptr, false);
    if (!manifest.is_object())
        return std::unexpected(unavailable("The update server's answer is not a release manifest."));
    const auto* version = text_member(manifest, "version");
    if (!version) return std::unexpected(unavailable("The release manifest names no version."));
    auto offered = parse_semantic_version(version->get<std::string>());
    if (!offered)
        return std::unexpected(unavailable(
            fmt::format("The release manifest's version {} is not a semantic version.", version->get<std::string>())));

    const nlohmann::json* entry = nullptr;
    // With a "platforms" object the entry is its member named by `platform.key()`; without one,
    // the top-level object carries url and signature itself.
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
        if (!platforms->is_object())
            return std::unexpected(unavailable("The release manifest's platforms are not an object."));
        auto it = platforms->find(platform.key());
        if (it == platforms->end() || !it->is_object())
            return std::unexpected(
                unavailable(fmt::format("The release manifest has no entry for {}.", platform.key())));
        entry = &*it;
    } else {
        entry = &manifest;
    }
    const auto* url = text_member(*entry, "url");
    const auto* signature = text_member(*entry, "signature");
    if (!url || !signature)
        return std::unexpected(
            unavailable(fmt::format("The release manifest has no download for {}.", platform.key())));
    const std::string address = url->get<std::string>();
    const bool https = address.starts_with("https://");
    // An https address is always accepted, plain http only when the endpoint itself was not https,
    // and any other scheme never.
    if (!https && (endpoint_is_https || !address.starts_with("http://")))
        return std::unexpected(unavailable("The release manifest's download address is not https."));

    // Only a newer release counts: downgrades are never offered.
    auto running = parse_semantic_version(current_version);
    // When the running version cannot be parsed, any offered version counts as newer; running
    // 1.4.0 with 1.4.0 offered yields nothing.
    if (running && !(*offered > *running)) return std::nullopt;
    return Release{version->get<std::string>(), address, signature->get<std::string>()};
}

std::string form_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // Letters, digits and "-._*" pass unchanged, a space becomes "+", every other byte becomes
        // upper-case %XX, so "a/b c" gives "a%2Fb+c".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '*')
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace korimel::updates

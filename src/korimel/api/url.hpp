// The service's base addresses: choosing, checking and joining them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korimel {

// A checked base URL: http or https, no credentials, query or fragment, and a path without
// trailing "/". `text` is its normalised form ("https://host/api", "http://localhost:8080/").
struct BaseUrl {
    std::string text;
    std::string scheme;            // lower case
    std::string host;              // lower case; IPv6 in brackets ("[::1]")
    std::optional<unsigned> port;  // only when given and not the scheme's default
    std::string path;              // "" or "/api"

    bool operator==(const BaseUrl&) const = default;
};

inline constexpr std::string_view kApiUrlVariable = "KORIMEL_API_URL";
inline constexpr std::string_view kPortalUrlVariable = "KORIMEL_PORTAL_URL";
inline constexpr std::string_view kApiLabel = "A Korimel API";
inline constexpr std::string_view kPortalLabel = "The Korimel portal";
inline constexpr std::string_view kDefaultApiUrl = "https://api.korimel.com";
inline constexpr std::string_view kDefaultPortalUrl = "https://app.korimel.com";

// Checks `raw` (taken from `variable`); the error is the message for the artist.
std::expected<BaseUrl, std::string> validate_base_url(std::string_view raw, std::string_view variable,
                                                      std::string_view label);

// KORIMEL_API_URL when set (even empty), else the built-in default, validated.
std::expected<BaseUrl, std::string> api_base_url();
// KORIMEL_PORTAL_URL when set, else the built-in default; the portal text (no trailing "/").
std::expected<std::string, std::string> portal_url();

std::string trim_trailing_slash(std::string_view text);

// The base's text without trailing "/" followed directly by `path` ("/auth/login").
std::string join_api_url(const BaseUrl& base, std::string_view path);

// scheme "://" host ":" port (explicit, else 443/80) path: the origin part of keychain names.
std::string credential_origin(const BaseUrl& base);

}  // namespace korimel

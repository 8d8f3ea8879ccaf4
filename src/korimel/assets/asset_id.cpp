/*
 * Turns a library asset id of the form library:path into the one service path of its preview, and
 * recognises such paths. asset_preview_path checks both halves against fixed character sets and
 * lengths. It then joins prefix, library, encoded colon, path and suffix. is_asset_preview_path
 * splits a candidate at the encoded colon, rebuilds the id, and accepts it only when building
 * again gives the same bytes.
 */
#include "korimel/assets/asset_id.hpp"

#include <algorithm>

namespace korimel::assets {

namespace {

constexpr std::string_view kPrefix = "/v1/assets/";
constexpr std::string_view kSuffix = "/preview";
constexpr std::string_view kSeparator = "%3A";

// Only digits, lower-case letters, '-' and '_' are allowed, so a library name can never hold '%'
// or ':'.
bool is_library_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '_'; }

bool is_asset_path_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '_';
}

bool valid_library(std::string_view name) {
    return !name.empty() && name.size() <= 32 && std::ranges::all_of(name, is_library_char);
}

// At most 160 characters, with no leading dot and no two dots in a row: "a.b" passes, ".a" and
// "a..b" do not.
bool valid_asset_path(std::string_view path) {
    return !path.empty() && path.size() <= 160 && std::ranges::all_of(path, is_asset_path_char) &&
           path.front() != '.' && path.find("..") == std::string_view::npos;
}

}  // namespace

std::expected<std::string, std::string_view> asset_preview_path(std::string_view asset_id) {
    // Split at the first colon; the path's character set has no colon, so "lib:a:b" is refused.
    auto colon = asset_id.find(':');
    if (colon == std::string_view::npos) return std::unexpected(kNotALibraryAsset);
    auto library = asset_id.substr(0, colon);
    auto path = asset_id.substr(colon + 1);
    if (!valid_library(library) || !valid_asset_path(path)) return std::unexpected(kNotALibraryAsset);
    std::string out;
    out.reserve(kPrefix.size() + library.size() + kSeparator.size() + path.size() + kSuffix.size());
    out.append(kPrefix).append(library).append(kSeparator).append(path).append(kSuffix);
    return out;
}

bool is_asset_preview_path(std::string_view path) {
    if (path.size() < kPrefix.size() + kSuffix.size() || !path.starts_with(kPrefix) || !path.ends_with(kSuffix))
        return false;
    auto middle = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
    // Neither part of a valid id can hold '%', so a valid path holds the separator exactly once.
    auto sep = middle.find(kSeparator);
    if (sep == std::string_view::npos) return false;
    std::string id;
    id.append(middle.substr(0, sep)).append(":").append(middle.substr(sep + kSeparator.size()));
    // Rebuilding rejects anything the builder would not emit: "/v1/assets/Lib%3Ax/preview" fails
    // because 'L' is not a library character.
    auto built = asset_preview_path(id);
    return built && *built == path;
}

}  // namespace korimel::assets

// Library asset ids ("library:path") and the one service path their preview lives at. The same
// rules tell the API proxy which path is a preview, so previews are fetched only by their own
// command.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace korimel::assets {

inline constexpr std::string_view kNotALibraryAsset = "Not a library asset";

// "/v1/assets/<library>%3A<path>/preview" for a valid id; otherwise kNotALibraryAsset.
std::expected<std::string, std::string_view> asset_preview_path(std::string_view asset_id);

// True when `path` (without a query) is, byte for byte, the preview path of a valid asset id.
bool is_asset_preview_path(std::string_view path);

}  // namespace korimel::assets

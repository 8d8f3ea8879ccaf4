// The preview picture of a library asset, fetched with the session's token, held to 8 MiB and
// recognised by its first bytes.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/error.hpp"

namespace korimel {
class SessionStore;
}

namespace korimel::assets {

inline constexpr std::size_t kPreviewLimit = 8u << 20;
inline constexpr std::string_view kPreviewTooLarge = "The preview is too large.";
inline constexpr std::string_view kPreviewNotImage = "The preview is not an image.";

struct AssetPreview {
    std::string media_type;  // "image/png", "image/jpeg" or "image/webp"
    std::string data;        // standard base64 with padding
};

asio::awaitable<Result<AssetPreview>> asset_preview(std::shared_ptr<SessionStore> session, std::string asset_id,
                                                    std::size_t limit = kPreviewLimit);

}  // namespace korimel::assets

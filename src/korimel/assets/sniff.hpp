// Recognising a preview image by its first bytes; the answer's Content-Type plays no part.
#pragma once

#include <optional>
#include <string_view>

namespace korimel::assets {

// "image/png", "image/jpeg" or "image/webp"; none for anything else, an empty body included.
std::optional<std::string_view> sniff_image_media_type(std::string_view bytes);

}  // namespace korimel::assets

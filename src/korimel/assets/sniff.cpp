/*
 * Names an image format from its leading signature bytes alone: PNG by eight bytes, JPEG by three,
 * and WebP by "RIFF" with "WEBP" at bytes 8 to 11.
 */
#include "korimel/assets/sniff.hpp"

namespace korimel::assets {

std::optional<std::string_view> sniff_image_media_type(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.size() >= 8 && bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png"sv;
    if (bytes.size() >= 3 && bytes.starts_with("\xff\xd8\xff"sv)) return "image/jpeg"sv;
    if (bytes.size() >= 13 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "image/webp"sv;
    return std::nullopt;
}

}  // namespace korimel::assets

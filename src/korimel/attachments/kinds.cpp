/*
 * Maps a lower-cased extension to its attachment kind and to its media type, each by a linear
 * search over a fixed table. attachment_kind walks the six kind rows in order and returns the kind
 * of the row that names the extension. attachment_media_type walks the extension/type pairs and
 * falls back to "application/octet-stream". The two tables are separate, so some attachable
 * extensions (the native project ones, "fbx", "abc", "ply") have a kind but no media type and get
 * the fallback.
 */
#include "korimel/attachments/kinds.hpp"

#include <array>
#include <utility>
#include <vector>

namespace korimel::attachments {

namespace {

struct KindRow {
    std::string_view kind;
    std::vector<std::string_view> extensions;
};

// A function-local static, built once on first use. The language makes that first initialization
// thread-safe. No extension appears in two rows, so the order of the rows never changes a result.
const std::array<KindRow, 6>& kind_table() {
    static const std::array<KindRow, 6> table{{
        {"image", {"png", "jpg", "jpeg", "webp", "gif", "tif", "tiff", "bmp", "exr", "hdr"}},
        {"video", {"mp4", "mov", "webm", "m4v", "mkv"}},
        {"audio", {"mp3", "wav", "m4a", "aac", "flac", "ogg"}},
        {"document", {"pdf", "docx", "pptx", "xlsx", "txt", "md", "csv", "tsv", "json", "yaml", "yml"}},
        {"model", {"glb", "gltf", "obj", "usda", "usd", "usdc", "usdz", "fbx", "abc", "stl", "ply"}},
        {"native", {"blend", "ma", "mb", "hip", "hipnc", "hiplc", "nk", "uproject", "umap"}},
    }};
    return table;
}

// Matching is exact, so every alias needs its own pair: "jpg" and "jpeg", "tif" and "tiff", and
// each of the four USD extensions.
constexpr std::pair<std::string_view, std::string_view> kMediaTypes[] = {
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"bmp", "image/bmp"},
    {"exr", "image/x-exr"},
    {"hdr", "image/vnd.radiance"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"m4a", "audio/aac"},
    {"aac", "audio/aac"},
    {"ogg", "audio/ogg"},
    {"flac", "audio/flac"},
    {"pdf", "application/pdf"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"},
    {"json", "application/json"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"glb", "model/gltf-binary"},
    {"gltf", "model/gltf+json"},
    {"obj", "model/obj"},
    {"stl", "model/stl"},
    {"usd", "model/vnd.usd"},
    {"usda", "model/vnd.usd"},
    {"usdc", "model/vnd.usd"},
    {"usdz", "model/vnd.usd"},
};

}  // namespace

// The comparison is case-sensitive. "jpg" yields "image", but "JPG" yields nothing, so callers
// must lower-case first.
std::optional<std::string_view> attachment_kind(std::string_view extension) {
    for (const auto& row : kind_table())
        for (auto ext : row.extensions)
            if (ext == extension) return row.kind;
    return std::nullopt;
}

std::string_view attachment_media_type(std::string_view extension) {
    for (const auto& [ext, type] : kMediaTypes)
        if (ext == extension) return type;
    // Reached for any extension not in the pairs above, attachable or not.
    return "application/octet-stream";
}

}  // namespace korimel::attachments

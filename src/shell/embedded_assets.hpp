// The pages as the build embedded them (written by tools/embed-assets).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace korimel::shell {

struct EmbeddedAsset {
    std::string_view key;                   // "/assets/main-….js"
    std::span<const unsigned char> packed;  // Brotli-compressed contents
    std::size_t size;                       // decompressed size
};

std::span<const EmbeddedAsset> embedded_assets();
// "'sha256-…'" of every script, for the served policy.
std::span<const std::string_view> embedded_script_digests();

}  // namespace korimel::shell

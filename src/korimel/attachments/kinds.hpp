// What can be attached: the kind of each attachable extension, its media type, and the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korimel::attachments {

inline constexpr std::size_t kMaxFilesPerImport = 20;
inline constexpr std::uint64_t kMaxCopiedBytes = 536'870'912;  // larger files are referenced
inline constexpr std::size_t kMaxPastedImageBytes = 33'554'432;

// "image", "video", "audio", "document", "model" or "native"; nothing for an extension that can't
// be attached. Exact comparison: callers pass the extension lower-cased.
std::optional<std::string_view> attachment_kind(std::string_view extension);

// "application/octet-stream" for every extension the table does not name.
std::string_view attachment_media_type(std::string_view extension);

}  // namespace korimel::attachments

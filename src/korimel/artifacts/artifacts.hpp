// Files that runs wrote, reached from links in the chat: a link is turned into a local path,
// and only regular files inside the artist's project folders, of a listed type, are described
// in full, read, opened or revealed.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.hpp"

namespace korimel::artifacts {

inline constexpr std::string_view kNotLocalFile = "This link is not a local file.";
inline constexpr std::string_view kMalformedFileLink = "This file link is malformed.";
inline constexpr std::string_view kNetworkShare = "Files on network shares can't be opened from a link.";
inline constexpr std::string_view kNotAbsolute = "Only absolute file paths can be opened.";
inline constexpr std::string_view kNoLongerExists = "This file no longer exists. It may have been moved or deleted.";
inline constexpr std::string_view kOutsideProjects = "Only files in your project folders can be opened from chat.";
inline constexpr std::string_view kTypeNotOpenable = "This type of file can't be opened from chat.";
inline constexpr std::string_view kCantPreview = "This file can't be previewed.";
inline constexpr std::string_view kTooLargeToPreview = "This file is too large to preview.";
inline constexpr std::string_view kCouldNotRead = "The file could not be read.";
inline constexpr std::string_view kNoApplication = "No application could open this file.";
inline constexpr std::string_view kCouldNotShow = "The file could not be shown.";

inline constexpr std::size_t kMaxLinkBytes = 4096;
inline constexpr std::uint64_t kMaxPreviewBytes = 50'331'648;

using Folders = std::vector<std::filesystem::path>;

// A file URL (no host, or "localhost") or an absolute path; everything else is refused.
// NOTE: this program runs where paths begin with "/": a drive-letter path is not absolute here
// and would otherwise resolve against the working folder; a "%00" in a file link is refused
// rather than cutting the path short.
Result<std::filesystem::path> parse_artifact_target(std::string_view text);

// The canonical path when `path` is a regular file inside one of `folders` (compared by
// components, after resolving links on both sides).
std::optional<std::filesystem::path> find_in_project_folders(const std::filesystem::path& path, const Folders& folders);

// The canonical path of an allowed artifact; every later step works on it.
Result<std::filesystem::path> resolve_artifact(std::string_view text, const Folders& folders);

bool is_artifact_type(std::string_view extension);
bool is_preview_type(std::string_view extension);

// {"path", "name", "extension", "exists", "allowed", "bytes", "modified_ms"}. Existence, size and
// time are told only of files inside the project folders: of anything else `exists` is false.
Result<nlohmann::ordered_json> artifact_info(std::string_view text, const Folders& folders);

// The bytes of a previewable artifact, at most 48 MiB, as Base64; never reads more than one byte
// past that, however the file changes meanwhile, and never holds the bytes and their text at
// once. Blocking.
Result<std::string> read_artifact_base64(std::string_view text, const Folders& folders);

}  // namespace korimel::artifacts

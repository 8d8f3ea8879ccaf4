// A release archive unpacked in this process into a folder of its own, with every entry checked
// before anything of it is written: nothing may land, or point, outside that folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace korimel::updates {

// The most a release may weigh: the download, and each file and the whole tree it unpacks to.
inline constexpr std::uint64_t kMaxReleaseBytes = std::uint64_t{1} << 30;

// Unpacks the gzip-compressed tar `archive` into the existing, empty folder `into`. Refuses
// absolute names, "..", links that leave the tree (or a hard link to anything but a file
// unpacked before it), an entry written through a link or over an earlier one, device files,
// FIFOs and sockets, and an entry or a total beyond `max_bytes`. Writes relative to `into`'s
// descriptor with the process's umask; no owner, set-uid or set-gid bit comes from the archive.
// On failure what was written stays for the caller to remove.
std::expected<void, std::string> unpack_release(const std::filesystem::path& archive, const std::filesystem::path& into,
                                                std::uint64_t max_bytes = kMaxReleaseBytes);

}  // namespace korimel::updates

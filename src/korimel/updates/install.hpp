// The installed layout and its switch to a new version:
//
//   <root>/versions/<version>/bin/korimel-desktop   (and share/korimel/…, the legal files)
//   <root>/current -> versions/<version>
//
// A new release is unpacked in this process into a folder of its own beside the others, checked,
// flushed to disk, and `current` is replaced with one rename, so a crash at any point leaves
// `current` naming a whole tree, old or new. No folder is ever replaced: a release of the
// version `current` names goes to `versions/<version>~<n>`. The others stay until the next
// successful start.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "korimel/updates/failure.hpp"
#include "korimel/updates/unpack.hpp"

namespace korimel::updates {

struct InstallRoot {
    std::filesystem::path root;
    std::filesystem::path running_version_dir;
};

// The install root the running executable belongs to; nothing for a build tree or any other
// place the program was started from.
std::optional<InstallRoot> find_install_root(const std::filesystem::path& running_executable);

// The install root, when this copy can replace itself there (the root and its versions folder
// can be written); else why not.
std::expected<InstallRoot, std::string> replaceable_root(const std::filesystem::path& running_executable);

// Unpacks the verified archive as `version`, switches `current` to it and answers the new
// executable. `archive` is a gzip-compressed tar of the installed tree, of at most `max_bytes`
// unpacked.
std::expected<std::filesystem::path, UpdaterFailure> install_release(const std::filesystem::path& running_executable,
                                                                     const std::string& version,
                                                                     const std::filesystem::path& archive,
                                                                     std::uint64_t max_bytes = kMaxReleaseBytes);

// Removes the versions that `current` no longer names, and unpacked leftovers, once the
// program started from `current`. Failures are left for the next start.
void remove_old_versions(const std::filesystem::path& running_executable);

}  // namespace korimel::updates

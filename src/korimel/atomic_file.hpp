// Replacing a file whole: the bytes go to a temporary file beside it, reach the disk, and are
// renamed over the target, so a reader only ever sees the old or the new content.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_read.hpp"

namespace korimel::files {

struct ReplaceError {
    enum class Step { write, rename };
    Step step = Step::write;
    std::string reason;                         // the system's reason for the failed step
    std::optional<std::string> cleanup_reason;  // rename failed and the temporary could not be removed
};

// Writes `bytes` to `temp` (created or truncated), flushes it to disk and renames it over
// `target`. On a failed rename the temporary file is removed.
//
// NOTE: replacements of one target are serialised within the process. Two writers sharing one
// temporary name would otherwise interleave their bytes and rename a mixture of both.
std::expected<void, ReplaceError> replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                                               std::string_view bytes);

// Removes what killed writers left in `folder`: every entry whose name `ours` accepts and that is
// no folder, when last changed at least `untouched_for` ago (a writer of another computer may be
// at work in a shared folder; a temporary being written keeps changing). Never follows a link.
// Answers how many were removed.
std::size_t remove_stray_temporaries(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view name)>& ours,
                                     std::chrono::seconds untouched_for = std::chrono::seconds(0));

// One lock per path (normalised), alive while someone holds it: writers of one file, or work on
// one folder, take it to run one at a time.
std::shared_ptr<std::mutex> lock_for(const std::filesystem::path& target);

// The whole of a regular file of at most `max_bytes`, read through `platform::read_regular_file`
// (never a link: the files read this way are the program's own); `not_text` when it is not UTF-8.
std::expected<std::string, platform::FileReadError> read_utf8(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes);

// "No such file or directory (os error 2)": how the system's reasons are written after the
// program's own texts.
std::string os_reason(int errnum);
std::string os_reason(const std::error_code& error);

}  // namespace korimel::files

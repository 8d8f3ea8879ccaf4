// Copying a file into a new one and reading a file through, with every byte that ends up in the
// new file (or is read) handed to a sink once, in order: the caller digests exactly what was
// stored, in the same pass, never a second read of a source that may still be changing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>

namespace korimel::platform {

using ChunkSink = std::function<void(std::span<const unsigned char>)>;

struct CopyError {
    enum class Step { read, write };
    Step step = Step::read;  // read: the source could not be opened or read; write: the new file
    int error = 0;           // errno
};

// How the bytes travel; `automatic` tries each in this order and falls back when the file system
// or kernel refuses.
enum class CopyMethod {
    automatic,
    clone,       // ioctl(FICLONE): the new file shares the source's blocks (copy on write)
    range,       // copy_file_range: the kernel copies without the bytes passing through here
    read_write,  // read and write in 1 MiB chunks
};

// Creates `dest` (which must not exist yet) with the source's permission bits and copies into it
// as much of `source` as it held when opened. The source is opened through `open_regular_file`:
// anything but a regular file is a read failure (EISDIR), never a wait. After a clone or a kernel-side copy the new
// file is read once for the sink; otherwise each chunk goes to the sink as it is written. Answers the number of bytes
// copied. A failed copy leaves `dest` behind for the caller to remove.
std::expected<std::uint64_t, CopyError> copy_into_new_file(const std::filesystem::path& source,
                                                           const std::filesystem::path& dest, const ChunkSink& sink,
                                                           CopyMethod method = CopyMethod::automatic);

// Reads `path` in 1 MiB chunks into the sink, as far as its size when opened; the number of
// bytes read, or errno (EISDIR for anything but a regular file).
std::expected<std::uint64_t, int> read_file_through(const std::filesystem::path& path, const ChunkSink& sink);

}  // namespace korimel::platform

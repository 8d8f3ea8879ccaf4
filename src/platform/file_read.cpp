/*
 * Opens files without blocking, accepts only regular files, and reads them whole under a byte
 * bound, with every failure returned as a FileReadError value. open_regular_file checks the type
 * with fstat on the already opened descriptor, so what is checked is what gets read.
 * read_regular_file refuses a file whose opened size exceeds the bound, then read_rest reads to
 * the end, growing the buffer and refusing once more than the bound arrives.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korimel::platform {

std::string os_reason(int errnum) { return fmt::format("{} (os error {})", std::strerror(errnum), errnum); }

// missing and unreadable carry an errno, so both fall through to the system's text.
std::string FileReadError::reason() const {
    switch (kind) {
        case Kind::not_regular: return "not a regular file";
        case Kind::too_large: return "larger than the bound for this file";
        case Kind::not_text: return "stream did not contain valid UTF-8";
        case Kind::missing:
        case Kind::unreadable: break;
    }
    return os_reason(error);
}

ReadFd::~ReadFd() {
    if (fd_ >= 0) ::close(fd_);
}

// The descriptor already held is closed before the other's is taken; moving onto itself changes
// nothing.
ReadFd& ReadFd::operator=(ReadFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::expected<OpenedFile, FileReadError> open_regular_file(const std::filesystem::path& path, Links links) {
    // NOTE: O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer;
    // the type check below then refuses it. On a regular file the flag changes nothing.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    int fd = -1;
    do fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // ENOTDIR, where some part of the path is not a folder, is treated like an absent file.
        const bool missing = error == ENOENT || error == ENOTDIR;
        return std::unexpected(
            FileReadError{missing ? FileReadError::Kind::missing : FileReadError::Kind::unreadable, error});
    }
    // Wrapped before fstat, so every early return below closes the descriptor.
    OpenedFile opened{ReadFd(fd), 0};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(FileReadError{FileReadError::Kind::unreadable, errno});
    if (!S_ISREG(info.st_mode)) return std::unexpected(FileReadError{FileReadError::Kind::not_regular, 0});
    // A negative st_size is clamped to zero.
    opened.size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    return opened;
}

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                            Links links) {
    auto opened = open_regular_file(path, links);
    if (!opened) return std::unexpected(opened.error());
    if (opened->size > max_bytes) return std::unexpected(FileReadError{FileReadError::Kind::too_large, 0});
    // One byte past the bound tells a file that grew after the check from one that fits.
    std::string bytes(static_cast<std::size_t>(std::min(opened->size, max_bytes) + 1), '\0');
    // Example with bound 100: a 10-byte file gets an 11-byte buffer, reads 10, then 0, and answers
    // 10. If it grew meanwhile, the buffer doubles (22, 44, 88) and is capped at 101; once 101
    // bytes fill it, the check at the top of the loop gives too_large.
    auto have = read_rest(opened->fd.get(), bytes, 0, max_bytes);
    if (!have) return std::unexpected(have.error());
    bytes.resize(*have);
    return bytes;
}

std::expected<std::size_t, FileReadError> read_rest(int fd, std::string& buffer, std::size_t at,
                                                    std::uint64_t max_bytes) {
    // Guarantees at least one free byte past `at`, so the first read has room.
    if (buffer.size() <= at) buffer.resize(at + 1);
    std::size_t end = at;
    for (;;) {
        if (end == buffer.size()) {
            if (end - at > max_bytes) return std::unexpected(FileReadError{FileReadError::Kind::too_large, 0});
            // Doubles the space read so far, capped at one byte past the bound, so a read never
            // asks for more than that.
            buffer.resize(at + static_cast<std::size_t>(std::min<std::uint64_t>((end - at) * 2, max_bytes + 1)));
        }
        const ssize_t n = ::read(fd, buffer.data() + end, buffer.size() - end);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(FileReadError{FileReadError::Kind::unreadable, errno});
        if (n == 0) break;
        end += static_cast<std::size_t>(n);
    }
    // Covers end of file reached right after the last byte crossed the bound.
    if (end - at > max_bytes) return std::unexpected(FileReadError{FileReadError::Kind::too_large, 0});
    return end - at;
}

}  // namespace korimel::platform

// The one way a file is opened for reading or read whole. Files may be anything by the time we
// look: a folder, a FIFO that never brings a writer, a link to a device that never ends. Opening
// never blocks, only regular files are read, a whole read is bounded, and every failure is a
// value.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace korimel::platform {

// Whether a link in the last part of the path is followed. Files the program writes itself are
// never links, so a link there is refused rather than trusted.
enum class Links { follow, refuse };

struct FileReadError {
    enum class Kind {
        missing,      // nothing there (or a folder on the way is missing)
        unreadable,   // could not be opened or read; `error` says why (a refused link is ELOOP)
        not_regular,  // a folder, FIFO, socket or device
        too_large,    // more bytes than the caller's bound
        not_text,     // read, but not UTF-8 (for readers of text)
    };
    Kind kind = Kind::unreadable;
    int error = 0;  // errno, for `missing` and `unreadable`

    // "Permission denied (os error 13)", "not a regular file", "larger than 1048576 bytes".
    std::string reason() const;
};

// An open descriptor, closed when dropped.
class ReadFd {
public:
    ReadFd() = default;
    explicit ReadFd(int fd) : fd_(fd) {}
    ~ReadFd();
    ReadFd(ReadFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ReadFd& operator=(ReadFd&& other) noexcept;
    ReadFd(const ReadFd&) = delete;
    ReadFd& operator=(const ReadFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct OpenedFile {
    ReadFd fd;
    std::uint64_t size = 0;  // the size when opened
};

// Opens `path` for reading without blocking and answers it only when it is a regular file.
std::expected<OpenedFile, FileReadError> open_regular_file(const std::filesystem::path& path, Links links);

// The whole of a regular file of at most `max_bytes`. A file that grows past the bound while it
// is read is `too_large` too.
std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                            Links links);

// Reads an opened file to its end into `buffer` from `at` on, growing the buffer when it fills,
// and answers how many bytes came. More than `max_bytes` is `too_large`; never reads more than one
// byte past that.
std::expected<std::size_t, FileReadError> read_rest(int fd, std::string& buffer, std::size_t at,
                                                    std::uint64_t max_bytes);

// "No such file or directory (os error 2)": how the system's reasons are written after the
// program's own texts.
std::string os_reason(int errnum);

}  // namespace korimel::platform

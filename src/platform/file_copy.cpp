#include "platform/file_copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

namespace korimel::platform {

namespace {

constexpr std::size_t kChunk = 1 << 20;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Chunks from `fd` at its current offset, to the end or `limit` bytes; each also goes to `each`.
// NOTE: the limit is the size the file had when it was opened. A file that another program keeps
// appending to would otherwise never reach its end.
template <class Each>
std::expected<std::uint64_t, int> read_through(int fd, const ChunkSink& sink, Each each, std::uint64_t limit) {
    std::vector<unsigned char> buffer(kChunk);
    std::uint64_t total = 0;
    for (;;) {
        if (total == limit) return total;
        ssize_t n =
            ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - total)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) return total;
        std::span<const unsigned char> chunk(buffer.data(), static_cast<std::size_t>(n));
        if (int err = each(chunk); err != 0) return std::unexpected(-err);  // negative: a write error
        sink(chunk);
        total += static_cast<std::uint64_t>(n);
    }
}

int write_all(int fd, std::span<const unsigned char> chunk) {
    while (!chunk.empty()) {
        ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        chunk = chunk.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

// The file system or kernel cannot do this kind of copy here: try the next kind.
bool unsupported(int err) {
    return err == EOPNOTSUPP || err == ENOTSUP || err == EXDEV || err == EINVAL || err == ENOSYS || err == ENOTTY ||
           err == EBADF || err == EPERM;
}

// The new file read from its start for the sink: what it holds is what was stored.
std::expected<std::uint64_t, CopyError> reread(const Fd& dest, const ChunkSink& sink) {
    if (::lseek(dest.get(), 0, SEEK_SET) < 0) return std::unexpected(CopyError{CopyError::Step::write, errno});
    auto read = read_through(
        dest.get(), sink, [](auto) { return 0; }, std::numeric_limits<std::uint64_t>::max());
    if (!read) return std::unexpected(CopyError{CopyError::Step::write, read.error()});
    return *read;
}

}  // namespace

std::expected<std::uint64_t, CopyError> copy_into_new_file(const std::filesystem::path& source,
                                                           const std::filesystem::path& dest, const ChunkSink& sink,
                                                           CopyMethod method) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.ok()) return std::unexpected(CopyError{CopyError::Step::read, errno});
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return std::unexpected(CopyError{CopyError::Step::read, errno});
    // Readable by the owner whatever the source's bits, so the new file can be read back.
    Fd out(::open(dest.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.ok()) return std::unexpected(CopyError{CopyError::Step::write, errno});
    if (::fchmod(out.get(), (info.st_mode & 07777) | S_IRUSR) != 0)
        return std::unexpected(CopyError{CopyError::Step::write, errno});
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const bool any = method == CopyMethod::automatic;
    if (any || method == CopyMethod::clone) {
        if (::ioctl(out.get(), FICLONE, in.get()) == 0) return reread(out, sink);
        if (!any || !unsupported(errno)) return std::unexpected(CopyError{CopyError::Step::write, errno});
    }
    if (any || method == CopyMethod::range) {
        bool copied_any = false;
        std::uint64_t left = static_cast<std::uint64_t>(info.st_size);
        for (;;) {
            ssize_t n = left == 0 ? 0
                                  : ::copy_file_range(in.get(), nullptr, out.get(), nullptr,
                                                      std::min<std::uint64_t>(left, kChunk * 64), 0);
            if (n > 0) {
                copied_any = true;
                left -= static_cast<std::uint64_t>(n);
                continue;
            }
            if (n == 0) return reread(out, sink);
            if (errno == EINTR) continue;
            // Refused before any byte moved: the plain copy below starts from a clean slate.
            if (any && !copied_any && unsupported(errno)) break;
            return std::unexpected(CopyError{errno == EIO ? CopyError::Step::read : CopyError::Step::write, errno});
        }
    }
    if (::lseek(in.get(), 0, SEEK_SET) < 0 || ::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) < 0)
        return std::unexpected(CopyError{CopyError::Step::write, errno});
    auto copied = read_through(
        in.get(), sink, [&](std::span<const unsigned char> chunk) { return write_all(out.get(), chunk); },
        static_cast<std::uint64_t>(info.st_size));
    if (!copied) {
        const int err = copied.error();
        if (err < 0) return std::unexpected(CopyError{CopyError::Step::write, -err});
        return std::unexpected(CopyError{CopyError::Step::read, err});
    }
    return *copied;
}

std::expected<std::uint64_t, int> read_file_through(const std::filesystem::path& path, const ChunkSink& sink) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.ok()) return std::unexpected(errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return std::unexpected(errno);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return read_through(
        in.get(), sink, [](auto) { return 0; }, static_cast<std::uint64_t>(info.st_size));
}

}  // namespace korimel::platform

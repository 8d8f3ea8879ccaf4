// Things put where a program reads a file of its own that are not what the name promises: a
// folder, a FIFO that nobody writes, links to devices without end. Every reader must answer them
// at once, with a failure it can handle.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/hang_limit.hpp"

namespace korimel::testing {

enum class Hostile { folder, fifo, link_to_zero, link_to_random };

struct HostileCase {
    const char* label;
    Hostile kind;
};

inline const std::vector<HostileCase>& hostile_files() {
    static const std::vector<HostileCase> cases = {{"a folder", Hostile::folder},
                                                   {"a FIFO", Hostile::fifo},
                                                   {"a link to /dev/zero", Hostile::link_to_zero},
                                                   {"a link to /dev/urandom", Hostile::link_to_random}};
    return cases;
}

inline void make_hostile(const std::filesystem::path& at, Hostile kind) {
    std::filesystem::create_directories(at.parent_path());
    switch (kind) {
        case Hostile::folder: std::filesystem::create_directories(at / "inside"); return;
        case Hostile::fifo:
            if (::mkfifo(at.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + at.string());
            return;
        case Hostile::link_to_zero: std::filesystem::create_symlink("/dev/zero", at); return;
        case Hostile::link_to_random: std::filesystem::create_symlink("/dev/urandom", at); return;
    }
}

// Runs `read` on a thread of its own and answers its result, or nothing when it did not come back
// within the hang limit. A read still waiting on one of `fifos` is let go by opening the FIFO's write end
// (and closing it: the reader sees its end), so the thread ends before this returns.
template <class F>
auto answer_within(F read, const std::vector<std::filesystem::path>& fifos) -> std::optional<decltype(read())> {
    auto future = std::async(std::launch::async, std::move(read));
    if (arrives(future)) return future.get();
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        for (const auto& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    future.wait();
    return std::nullopt;
}

}  // namespace korimel::testing

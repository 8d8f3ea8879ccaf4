// Which download counts are worth publishing: one per whole percent when the total is known
// and not zero, else one per 512 KiB block reached.
#pragma once

#include <cstdint>
#include <optional>

namespace korimel::updates {

inline constexpr std::uint64_t kProgressBlock = 524'288;

class ProgressThrottle {
public:
    // Adds a received chunk; true when the new count should be published.
    bool add(std::uint64_t chunk, std::optional<std::uint64_t> total) {
        downloaded_ += chunk;
        const bool publish = total && *total != 0 ? downloaded_ * 100 / *total != published_ * 100 / *total
                                                  : downloaded_ / kProgressBlock != published_ / kProgressBlock;
        if (publish) published_ = downloaded_;
        return publish;
    }
    std::uint64_t downloaded() const { return downloaded_; }

private:
    std::uint64_t downloaded_ = 0;
    std::uint64_t published_ = 0;
};

}  // namespace korimel::updates

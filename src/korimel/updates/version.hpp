// Semantic versions (major.minor.patch, an optional pre-release and build metadata) and their
// precedence, which decides whether a release is newer than the running program.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korimel::updates {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release

    // Precedence: build metadata is ignored, a pre-release ranks below its release, numeric
    // identifiers compare as numbers and below alphanumeric ones, a shorter list of equal
    // identifiers ranks lower.
    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// Nothing for a text that is not a semantic version. A leading "v" is accepted.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace korimel::updates

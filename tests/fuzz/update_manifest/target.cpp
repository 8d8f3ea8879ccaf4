// The update endpoint's answer. The first byte chooses the status and whether the endpoint was
// https; a release that is offered is newer than the running version and, for an https
// endpoint, downloads over https.
#include "check.hpp"
#include "korimel/updates/manifest.hpp"
#include "korimel/updates/version.hpp"

namespace up = korimel::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::uint16_t kStatuses[] = {200, 204, 404, 500};
    const std::uint16_t status = kStatuses[data[0] & 3];
    const bool https = (data[0] & 4) != 0;
    constexpr std::string_view kCurrent = "1.2.3";
    const up::Platform platform{.target = "linux", .arch = "x86_64"};

    auto read = up::read_manifest(status, korimel::fuzz::text_of(data + 1, size - 1), platform, kCurrent, https);
    if (!read || !*read) return 0;
    const auto& release = **read;
    auto offered = up::parse_semantic_version(release.version);
    FUZZ_EXPECT(offered.has_value());
    FUZZ_EXPECT(*offered > *up::parse_semantic_version(kCurrent));
    if (https) FUZZ_EXPECT(release.url.starts_with("https://"));
    return 0;
}

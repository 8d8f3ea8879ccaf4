// The update endpoint and its answer: the address with its placeholders filled, and the release
// manifest read into the one release this computer may download, when it offers a newer one.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "korimel/updates/failure.hpp"

namespace korimel::updates {

struct Platform {
    std::string target;  // "linux"
    std::string arch;    // "x86_64", "aarch64"
    std::string key() const { return target + "-" + arch; }
};

// The computer this build runs on.
Platform this_platform();

struct Release {
    std::string version;
    std::string url;
    std::string signature;  // Base64 of the minisign signature file
};

// The endpoint with "{{target}}", "{{arch}}" and "{{current_version}}" replaced, written plainly
// or percent-encoded.
std::string fill_endpoint(std::string endpoint, const Platform& platform, std::string_view current_version);

// The release the answer offers, nothing when it offers none that is newer (204, or a version
// not above the running one), or the failure. A manifest fetched over https must name an https
// download address.
std::expected<std::optional<Release>, UpdaterFailure> read_manifest(std::uint16_t status, std::string_view body,
                                                                    const Platform& platform,
                                                                    std::string_view current_version,
                                                                    bool endpoint_is_https);

// application/x-www-form-urlencoded form of one name or value.
std::string form_encode(std::string_view text);

}  // namespace korimel::updates

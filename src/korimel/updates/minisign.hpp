// Verification of minisign signatures with libsodium: the legacy form (Ed25519 over the file)
// and the prehashed form (over the file's BLAKE2b-512 hash), the key id the signature names, and
// the global signature over the signature and its trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korimel::updates {

struct MinisignKey {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 32> public_key{};
};

// `encoded` is the Base64 form of the public-key file (the comment line and the key line), as
// the updater key is given. The error says what is wrong with it.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view encoded);

// A key file's own text ("untrusted comment: …\nRW…\n"), as minisign writes it.
std::expected<MinisignKey, std::string> parse_minisign_key_file(std::string_view file_text);

// `signature` is the Base64 form of the signature file, as a release manifest carries it. The
// trusted comment (without its "trusted comment: " prefix) once every check passed.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                        std::string_view data);

// The value of `name:` among the trusted comment's space-separated fields.
std::string_view trusted_field(std::string_view trusted_comment, std::string_view name);

}  // namespace korimel::updates

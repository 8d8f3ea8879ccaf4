/*
 * Reads minisign public keys and signature files and checks a file against them with libsodium.
 * Both kinds of file are split into lines by lines_of. A key file's second line decodes to a
 * two-byte algorithm tag, an eight-byte key id and a 32-byte Ed25519 key. verify_minisign first
 * checks the signature over the data, or over the data's BLAKE2b hash when the tag is "ED". It
 * then checks the global signature over that signature plus the trusted comment, and only after
 * both checks does it return the comment, from which trusted_field picks a named value.
 */
#include "korimel/updates/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "korimel/base64.hpp"

namespace korimel::updates {

namespace {

// Both prefixes are matched with starts_with, so whatever follows them on the line is not checked.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a minisign file, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
    // A final line end adds no empty line: "a\nb\n" gives two lines, "a\n\nb" gives three, and an
    // empty text gives none.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto at = text.find('\n');
        auto line = text.substr(0, at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return lines;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key_file(std::string_view file_text) {
    auto lines = lines_of(file_text);
    // The key line is the second line; any lines after it are ignored.
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
        return std::unexpected("The public key is not a minisign key file.");
    auto raw = base64::decode_strict(lines[1]);
    if (!raw) return std::unexpected("The public key is not valid Base64.");
    // 42 bytes are the two-byte tag, the 8-byte key id at offset 2 and the 32-byte public key at
    // offset 10, which are the offsets the copies below read.
    if (raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
        return std::unexpected("The public key is not an Ed25519 minisign key.");
    MinisignKey key;
    std::memcpy(key.id.data(), raw->data() + 2, 8);
    std::memcpy(key.public_key.data(), raw->data() + 10, 32);
    return key;
}

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view encoded) {
    // The key arrives wrapped twice: Base64 of the whole key file, whose second line is itself
    // Base64.
    auto file = base64::decode_strict(encoded);
    if (!file) return std::unexpected("The public key is not valid Base64.");
    return parse_minisign_key_file(*file);
}

std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                        std::string_view data) {
    // sodium_init must succeed before any other libsodium call, and it may be called again after a
    // first success.
    if (sodium_init() < 0) return std::unexpected("The signature cannot be checked on this computer.");
    auto file = base64::decode_strict(signature);
    if (!file) return std::unexpected("The signature is not valid Base64.");
    auto lines = lines_of(*file);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return std::unexpected("The signature is not a minisign signature file.");
    auto sig = base64::decode_strict(lines[1]);
    auto global = base64::decode_strict(lines[3]);
    if (!sig || !global) return std::unexpected("The signature is not valid Base64.");
    // 74 bytes are the 2-byte algorithm tag, the 8-byte key id and the 64-byte Ed25519 signature.
    if (sig->size() != 74 || global->size() != crypto_sign_BYTES)
        return std::unexpected("The signature has the wrong length.");

    const std::string_view algorithm(sig->data(), 2);
    if (algorithm != "Ed" && algorithm != "ED") return std::unexpected("The signature uses an unknown algorithm.");
    // The key id is compared before any cryptography, so a signature made with another key gets
    // its own message.
    if (std::memcmp(sig->data() + 2, key.id.data(), key.id.size()) != 0)
        return std::unexpected("The signature was made with another key.");
    const auto* signature_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

    int verified;
    if (algorithm == "ED") {
        // With "ED", what is signed is the 64-byte BLAKE2b hash of the data (the largest
        // generichash output, with no key), not the data itself.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                           0);
        verified = crypto_sign_verify_detached(signature_bytes, hash, sizeof hash, key.public_key.data());
    } else {
        verified = crypto_sign_verify_detached(signature_bytes, reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), key.public_key.data());
    }
    if (verified != 0) return std::unexpected("The signature does not match the file.");

    // The global signature binds the trusted comment to this signature.
    const std::string_view trusted = lines[2].substr(kTrusted.size());
    // The global signature covers the 64 signature bytes followed by the comment text exactly as
    // it stands after its prefix, so any change to that text makes this second check fail.
    std::string signed_text(reinterpret_cast<const char*>(signature_bytes), crypto_sign_BYTES);
    signed_text += trusted;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                    key.public_key.data()) != 0)
        return std::unexpected("The trusted comment's signature does not match.");
    return std::string(trusted);
}

// Fields are split at spaces and matched by exact name plus a colon, so "version" matches neither
// "versions:1" nor "xversion:1". The first match wins. For "timestamp:1 file:a.tar.gz version:2.1"
// and the name "version", the result is "2.1". An absent field and a bare "version:" both give an
// empty view.
std::string_view trusted_field(std::string_view trusted_comment, std::string_view name) {
    while (!trusted_comment.empty()) {
        auto space = trusted_comment.find(' ');
        auto field = trusted_comment.substr(0, space);
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return field.substr(name.size() + 1);
        if (space == std::string_view::npos) break;
        trusted_comment.remove_prefix(space + 1);
    }
    return {};
}

}  // namespace korimel::updates

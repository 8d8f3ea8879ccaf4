// The vectors were made with Debian's minisign 0.11 (vectors/): a key pair whose public half is
// release.pub, another pair (other.pub), and signatures of release.bin in both forms.
#include <gtest/gtest.h>
#include <sodium.h>

#include "korimel/updates/minisign.hpp"
#include "support.hpp"

using namespace korimel::updates;

using updates_test::base64;
using updates_test::vector_file;

namespace {

// Parses release.pub on every call and dereferences the result unchecked, so each test here needs
// that vector to parse.
MinisignKey signing_key() { return *parse_minisign_key(base64(vector_file("release.pub"))); }

}  // namespace

// The 152 characters are the Base64 of the whole key file, comment line included, which is the
// form the updater key takes. Text that is not Base64, and a key file whose key line decodes to
// only three bytes, are both refused.
TEST(Minisign, TheUpdaterKeyFormIs152Base64Characters) {
    EXPECT_EQ(base64(vector_file("release.pub")).size(), 152u);
    EXPECT_TRUE(parse_minisign_key(base64(vector_file("release.pub"))));
    EXPECT_FALSE(parse_minisign_key("not base64!"));
    EXPECT_FALSE(parse_minisign_key(base64("untrusted comment: x\nAAAA\n")));
}

TEST(Minisign, Vectors) {
    const std::string data = vector_file("release.bin");
    std::string tampered_data = data;
    // Flipping one bit of the first byte is enough to break the signature over the data.
    tampered_data[0] ^= 1;
    const std::string prehashed = vector_file("release.prehashed.minisig");
    std::string tampered_comment = prehashed;
    // 13 is the length of version:1.2.0; the data signature stays valid, so only the global
    // signature over the trusted comment can fail.
    tampered_comment.replace(tampered_comment.find("version:1.2.0"), 13, "version:9.9.9");

    const struct {
        const char* name;
        std::string signature;  // Base64 of the signature file, as a manifest carries it
        std::string data;
        const char* error;  // nullptr: verifies
    } cases[] = {
        {"prehashed form", base64(prehashed), data, nullptr},
        {"legacy form", base64(vector_file("release.legacy.minisig")), data, nullptr},
        {"other key", base64(vector_file("release.other-key.minisig")), data,
         "The signature was made with another key."},
        {"tampered archive", base64(prehashed), tampered_data, "The signature does not match the file."},
        {"tampered archive, legacy", base64(vector_file("release.legacy.minisig")), tampered_data,
         "The signature does not match the file."},
        {"tampered trusted comment", base64(tampered_comment), data, "The trusted comment's signature does not match."},
        {"signature text not Base64", "%%%not base64%%%", data, "The signature is not valid Base64."},
        {"signature line not Base64", base64("untrusted comment: x\n!!!!\ntrusted comment: t\nAAAA\n"), data,
         "The signature is not valid Base64."},
        {"not a signature file", base64("hello"), data, "The signature is not a minisign signature file."},
    };
    // Good signatures must also expose the trusted comment's version field, and bad ones must fail
    // with exactly the listed message.
    for (const auto& c : cases) {
        auto verified = verify_minisign(signing_key(), c.signature, c.data);
        if (!c.error) {
            ASSERT_TRUE(verified) << c.name << ": " << verified.error();
            EXPECT_EQ(trusted_field(*verified, "version"), "1.2.0") << c.name;
        } else {
            ASSERT_FALSE(verified) << c.name;
            EXPECT_EQ(verified.error(), c.error) << c.name;
        }
    }
}

// The signature line decodes to a two-byte algorithm identifier followed by the key id and
// signature; putting X in the second byte gives an identifier neither form uses.
TEST(Minisign, AnUnknownAlgorithmIsRefused) {
    std::string file = vector_file("release.prehashed.minisig");
    // The signature line follows the untrusted comment line, so it starts just after the first
    // newline.
    auto line_start = file.find('\n') + 1;
    auto line_end = file.find('\n', line_start);
    // 96 bytes is more room than the decoded line needs; len then trims the buffer to the real
    // size.
    std::string raw(96, '\0');
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), file.data() + line_start,
                      line_end - line_start, nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    raw.resize(len);
    raw[1] = 'X';
    file.replace(line_start, line_end - line_start, base64(raw));
    // The edited file is Base64-encoded as a whole, as a manifest carries it.
    auto verified = verify_minisign(signing_key(), base64(file), vector_file("release.bin"));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "The signature uses an unknown algorithm.");
}

// Minisign keys and signatures as the updater receives them. The first byte says what the rest
// is: a key in its Base64 form, a key file, or a signature (Base64 of the signature file) over
// the seeds' data with the seeds' key. A signature that verifies is one the key really made.
#include "check.hpp"
#include "korimel/updates/minisign.hpp"

namespace up = korimel::updates;

namespace {

// The public key the seed signatures were made with (no secret key is kept anywhere).
constexpr std::string_view kSeedKeyFile =
    "untrusted comment: minisign public key A7D1E4F2EDC421F5\n"
    "RWT1IcTt8uTRp7k6f7jxsHe4g2u2BKcbuzx/EgflTb1zH2z+bEOZ/Bki\n";
constexpr std::string_view kSeedData = "release bytes";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto text = korimel::fuzz::text_of(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: (void)up::parse_minisign_key(text); break;
        case 1: (void)up::parse_minisign_key_file(text); break;
        default: {
            static const auto key = up::parse_minisign_key_file(kSeedKeyFile);
            FUZZ_EXPECT(key.has_value());
            auto trusted = up::verify_minisign(*key, text, kSeedData);
            if (trusted) {
                FUZZ_EXPECT(trusted->find('\n') == std::string::npos);
                (void)up::trusted_field(*trusted, "version");
            }
            break;
        }
    }
    return 0;
}

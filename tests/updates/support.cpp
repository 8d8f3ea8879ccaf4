/*
 * Encodes bytes as standard padded Base64 with libsodium.
 */
#include "support.hpp"

#include <sodium.h>

namespace updates_test {

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating NUL, dropped here.
    out.pop_back();
    return out;
}

}  // namespace updates_test

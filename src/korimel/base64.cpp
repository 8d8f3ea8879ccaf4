#include "korimel/base64.hpp"

#include <sodium.h>

#include <algorithm>

namespace korimel::base64 {

std::string encode(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::optional<std::string> decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // NOTE: libsodium takes every byte from 0x80 up for an alphabet character (it decodes them
    // to bits instead of refusing), so anything outside the alphabet is refused here first. Where
    // the padding may stand is still libsodium's check.
    const bool alphabet_only = std::ranges::all_of(text, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '=';
    });
    if (!alphabet_only) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace korimel::base64

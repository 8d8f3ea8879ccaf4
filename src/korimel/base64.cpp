#include "korimel/base64.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace korimel::base64 {

std::string encode(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

void encode_in_place(std::string& buffer, std::size_t offset, std::size_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t size = encoded_size(count);
    const std::size_t room = (count + 2) / 3;
    buffer.resize(std::max({buffer.size(), size, room + count}));
    if (offset < room) {
        std::memmove(buffer.data() + room, buffer.data() + offset, count);
        offset = room;
    }
    char* out = buffer.data();
    const auto* in = reinterpret_cast<const unsigned char*>(buffer.data() + offset);
    std::size_t left = count;
    // Each group's three bytes are taken before its four characters are written.
    for (; left >= 3; left -= 3, in += 3, out += 4) {
        const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 63];
        out[2] = kAlphabet[(group >> 6) & 63];
        out[3] = kAlphabet[group & 63];
    }
    if (left > 0) {
        const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (left == 2 ? std::uint32_t{in[1]} << 8 : 0);
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 63];
        out[2] = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out[3] = '=';
    }
    buffer.resize(size);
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

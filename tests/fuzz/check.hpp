// What the fuzz targets share: a failed expectation stops the run with its text, so libFuzzer
// keeps the input as a crash; the bytes of an input as text; the round trip of a file reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace korimel::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, what);
    std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace korimel::fuzz

#define FUZZ_EXPECT(condition) \
    ((condition) ? static_cast<void>(0) : ::korimel::fuzz::fail(#condition, __FILE__, __LINE__))

namespace korimel::fuzz {

// A record that `read` takes from `text` is written by `write` to a text that `read` takes as the
// same record: what the program saves must read back as what it had read.
template <class Read, class Write>
void expect_round_trip(std::string_view text, Read read, Write write) {
    auto value = read(text);
    if (!value) return;
    auto again = read(write(*value));
    FUZZ_EXPECT(again.has_value());
    FUZZ_EXPECT(*again == *value);
}

}  // namespace korimel::fuzz

// What the fuzz targets share: a failed expectation stops the run with its text, so libFuzzer
// keeps the input as a crash, and the bytes of an input as text.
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

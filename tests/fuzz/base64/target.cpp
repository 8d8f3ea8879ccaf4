// The strict Base64 reader: a text it accepts is the one encoding of the bytes it reads, so
// encoding them gives the text back.
#include "check.hpp"
#include "korimel/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = korimel::fuzz::text_of(data, size);
    auto bytes = korimel::base64::decode_strict(text);
    if (bytes) FUZZ_EXPECT(korimel::base64::encode(*bytes) == text);
    auto back = korimel::base64::decode_strict(korimel::base64::encode(text));
    FUZZ_EXPECT(back && *back == text);
    return 0;
}

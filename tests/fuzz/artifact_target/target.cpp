// A link in the chat that names a file: what is accepted is an absolute local path without the
// NUL that would cut it short (a path need not be UTF-8: Linux file names are bytes).
#include "check.hpp"
#include "korimel/artifacts/artifacts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto path = korimel::artifacts::parse_artifact_target(korimel::fuzz::text_of(data, size));
    if (!path) return 0;
    const auto& native = path->native();
    FUZZ_EXPECT(path->is_absolute());
    FUZZ_EXPECT(native.find('\0') == std::string::npos);
    return 0;
}

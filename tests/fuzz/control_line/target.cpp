// One line of the executor's standard output: a control line, anything else, or a line cut short.
#include "check.hpp"
#include "korimel/executor/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto line = korimel::fuzz::text_of(data, size);
    auto event = korimel::executor::parse_control_event(line);
    if (event) FUZZ_EXPECT(line.starts_with(korimel::executor::kControlMarker));
    (void)korimel::executor::parse_control_event_kind(line);
    return 0;
}

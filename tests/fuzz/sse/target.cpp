// An event stream read whole and read in the pieces a transport might deliver gives the same
// frames and fails at the same point. The first byte chooses where the pieces are cut; a small
// limit brings the bounds within the fuzzer's reach.
#include <vector>

#include "check.hpp"
#include "korimel/sse/parser.hpp"

using korimel::sse::SseFrame;
using korimel::sse::SseParser;

namespace {

constexpr std::size_t kLimit = 64;

struct Outcome {
    std::vector<SseFrame> frames;
    bool failed = false;
    std::optional<std::string> last_id;
};

Outcome read_in_pieces(std::string_view stream, unsigned seed) {
    SseParser parser(kLimit);
    Outcome outcome;
    while (!stream.empty()) {
        seed = seed * 1103515245u + 12345u;
        std::size_t piece = seed == 0 ? stream.size() : 1 + (seed >> 16) % 17;
        piece = std::min(piece, stream.size());
        if (!parser.feed(stream.substr(0, piece), outcome.frames)) {
            outcome.failed = true;
            break;
        }
        stream.remove_prefix(piece);
    }
    outcome.last_id = parser.last_event_id();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto stream = korimel::fuzz::text_of(data + 1, size - 1);

    SseParser whole_parser(kLimit);
    Outcome whole;
    whole.failed = !whole_parser.feed(stream, whole.frames);
    whole.last_id = whole_parser.last_event_id();

    auto pieces = read_in_pieces(stream, data[0]);
    FUZZ_EXPECT(pieces.failed == whole.failed);
    FUZZ_EXPECT(pieces.frames == whole.frames);
    if (!whole.failed) FUZZ_EXPECT(pieces.last_id == whole.last_id);
    for (const auto& frame : whole.frames) {
        FUZZ_EXPECT(frame.data.size() <= kLimit);
        (void)korimel::sse::to_json(frame).dump();  // the frame goes to the page as JSON text
    }
    return 0;
}

// The workspace store file's text (as the program reads it: UTF-8 text only). A store that reads
// must save to a text that reads as the same store: a save that the next start refuses sets the
// artist's project list aside.
#include "check.hpp"
#include "korimel/workspaces/store.hpp"
#include "runtime/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = korimel::fuzz::text_of(data, size);
    if (!korimel::utf8::valid_text(text)) {
        (void)korimel::decode_workspace_store(text);
        return 0;
    }
    korimel::fuzz::expect_round_trip(text, korimel::decode_workspace_store, korimel::encode_workspace_store);
    return 0;
}

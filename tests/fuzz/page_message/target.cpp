// A page's message as the bridge reads it: nothing the page posts may throw, and what is accepted
// carries the window's token, a page the window knows and arguments that are an object.
#include <nlohmann/json.hpp>

#include "check.hpp"
#include "shell/bridge/message.hpp"

using namespace korimel::shell::bridge;

namespace {

constexpr std::string_view kToken = "t0k3n";
constexpr std::string_view kPage = "page-1";

struct Inspect {
    // A hello names the page it comes from, whichever it is: the window is asked about no other.
    void operator()(const HelloMessage&) const {}
    void operator()(const ReadyMessage& m) const { FUZZ_EXPECT(m.page_id == kPage); }
    void operator()(const ListenMessage& m) const { FUZZ_EXPECT(m.page_id == kPage); }
    void operator()(const CallMessage& m) const {
        FUZZ_EXPECT(m.page_id == kPage);
        FUZZ_EXPECT(m.args.is_object());
        // The handlers and the reply walk the arguments: that walk must stay within the stack.
        (void)m.args.dump();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool asked = false;
    auto read = read_page_message(korimel::fuzz::text_of(data, size), kToken, [&](std::string_view page_id) {
        FUZZ_EXPECT(!asked);
        asked = true;
        return page_id == kPage;
    });
    if (read) std::visit(Inspect{}, *read);
    return 0;
}

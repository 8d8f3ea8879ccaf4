// Command bodies of the updates area. Bodies not built yet answer that they are not available.
#include "commands/handlers.hpp"

namespace korimel::commands::handlers {

namespace {
// The API's platform name for this build.
constexpr const char* kPlatform =
#if defined(__aarch64__)
    "linux-aarch64";
#else
    "linux-x86_64";
#endif
}  // namespace

// Until updates land this build does not update itself; the page still reads its declared form.
Answer update_info(Context&, const Args&) {
    return Answer::ok(nlohmann::ordered_json{{"enabled", false}, {"version", KORIMEL_VERSION}, {"platform", kPlatform}});
}
asio::awaitable<Answer> update_status(Context, Args) { co_return not_available("update_status"); }
Answer update_snapshot(Context&, const Args&) { return Answer::ok(nlohmann::ordered_json{{"phase", "idle"}}); }
Answer update_download(Context&, const Args&) { return not_available("update_download"); }
asio::awaitable<Answer> update_install(Context, Args) { co_return not_available("update_install"); }

}  // namespace korimel::commands::handlers

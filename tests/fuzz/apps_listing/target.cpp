// Lines of the helper's answers: the applications listing and the answer of a check. What is
// read goes to the pages as JSON, so it must write out.
#include "check.hpp"
#include "korimel/apps/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto line = korimel::fuzz::text_of(data, size);
    if (auto listing = korimel::parse_apps_listing(line)) {
        for (const auto& app : *listing) {
            korimel::HelperApp shown{.id = app.id,
                                     .name = app.name,
                                     .vendor = app.vendor,
                                     .installs = app.installs,
                                     .chosen = app.chosen,
                                     .searched = app.searched};
            (void)korimel::write_helper_app(shown).dump();
        }
    }
    if (auto check = korimel::parse_app_check(line)) (void)korimel::write_app_check(*check).dump();
    return 0;
}

/*
 * Maps a failure group to the reason shown, and strips query and fragment from every http or https
 * address in a message before it is shown.
 */
#include "korimel/updates/failure.hpp"

namespace korimel::updates {

UpdateFailure reason_for(FailureGroup group, UpdateStep step) {
    switch (group) {
        case FailureGroup::unavailable: return UpdateFailure::unavailable;
        case FailureGroup::signature: return UpdateFailure::signature;
        case FailureGroup::transport: return UpdateFailure::network;
        // An unclassified failure counts as network trouble during the download step and as
        // install trouble at any other step.
        case FailureGroup::other: return step == UpdateStep::download ? UpdateFailure::network : UpdateFailure::install;
    }
    return UpdateFailure::network;
}

std::string without_url_queries(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto http = text.find("http", at);
        if (http == std::string_view::npos) break;
        auto rest = text.substr(http);
        const bool url = rest.starts_with("http://") || rest.starts_with("https://");
        // The address ends at white space or a quote.
        auto end = text.find_first_of(" \t\r\n\"'<>", http);
        if (end == std::string_view::npos) end = text.size();
        if (!url) {
            out += text.substr(at, http + 4 - at);
            at = http + 4;
            continue;
        }
        auto address = text.substr(http, end - http);
        out += text.substr(at, http - at);
        out += address.substr(0, address.find_first_of("?#"));
        at = end;
    }
    out += text.substr(at);
    return out;
}

}  // namespace korimel::updates

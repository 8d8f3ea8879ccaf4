// The updater's failures, sorted into the groups that decide the reason the artist sees.
#pragma once

#include <string>
#include <string_view>

#include "korimel/updates/phase.hpp"

namespace korimel::updates {

enum class FailureGroup {
    unavailable,  // no usable release: a failed status, no manifest, no entry for this computer
    signature,    // the signature does not verify, or names another version
    transport,    // a request's transport failed, or the download answered a failed status
    other,        // no endpoint, a bad key, files that cannot be written or replaced, the shell
};

struct UpdaterFailure {
    FailureGroup group = FailureGroup::other;
    std::string text;
};

UpdateFailure reason_for(FailureGroup group, UpdateStep step);

// `text` with the query and fragment of every http(s) address in it left out: a download
// address may be pre-signed, and its query is a credential.
std::string without_url_queries(std::string_view text);

}  // namespace korimel::updates

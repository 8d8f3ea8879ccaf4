#include "korimel/attachments/session_id.hpp"

#include <string>

#include "korimel/stream/run_id.hpp"

namespace korimel::attachments {

Result<void> validate_session_id(std::string_view session_id) {
    constexpr std::string_view kUrn = "urn:uuid:";
    bool urn = session_id.size() > kUrn.size();
    for (std::size_t i = 0; urn && i < kUrn.size(); ++i) {
        const char c = session_id[i];
        urn = (c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) == kUrn[i];
    }
    // The run id rule knows the prefix in lower case only; the session id may write it in any case.
    const bool valid = urn ? stream::is_run_id(std::string(kUrn) + std::string(session_id.substr(kUrn.size())))
                           : stream::is_run_id(session_id);
    if (!valid) return fail(ErrorKind::validation, kUnknownSession);
    return {};
}

}  // namespace korimel::attachments

// What a stream request may carry: the run id in the path and the id to resume after.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korimel::stream {

inline constexpr std::string_view kInvalidRunId = "Invalid run ID.";

// A UUID: 32 hexadecimal digits (either case), plain or hyphenated 8-4-4-4-12; the hyphenated
// form also inside "{...}" or after "urn:uuid:". The text is used in the path as given.
bool is_run_id(std::string_view text);

// The page's last event id when it is 1 to 32 ASCII digits; anything else is dropped.
std::optional<std::string> kept_last_event_id(const std::optional<std::string>& given);

}  // namespace korimel::stream

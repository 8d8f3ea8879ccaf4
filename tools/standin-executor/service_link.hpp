// The stand-in executor's link to the stand-in service: it asks for scene changes that wait for
// the artist's approval and reports the answers back.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace standin {

// Relays the service's approval requests to `raise` (which blocks until the artist answered)
// until the service has none left.
void relay_service_approvals(const std::string& api_url, const std::string& device_credential,
                             const std::string& device_id, const std::function<void(const nlohmann::json&)>& raise);

}  // namespace standin

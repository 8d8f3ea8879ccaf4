/*
 * Defines the service approval relay, which returns at once without ever calling `raise`.
 */
#include "service_link.hpp"

namespace standin {

void relay_service_approvals(const std::string&, const std::string&, const std::string&,
                             const std::function<void(const nlohmann::json&)>&) {}

}  // namespace standin

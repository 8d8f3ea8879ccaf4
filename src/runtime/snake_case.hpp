// Names written in snake_case, as the wire carries them, in the joined forms the pages and the
// texts show: "registration_id" → "registrationId" (camel) or "RegistrationId" (Pascal).
#pragma once

#include <string>
#include <string_view>

namespace korimel {

std::string camel_case(std::string_view snake_name);
std::string pascal_case(std::string_view snake_name);

}  // namespace korimel

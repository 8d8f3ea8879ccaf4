// The credential store on the Secret Service (libsecret; gnome-keyring on a desktop).
#pragma once

#include <memory>

#include "platform/credentials.hpp"

namespace korimel::platform {

// Secret Service items with the attributes service and account.
std::shared_ptr<CredentialStore> make_secret_service_store();

}  // namespace korimel::platform

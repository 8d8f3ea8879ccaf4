// Registration of this computer as a device of the signed-in account, remembered in the
// credential store so that later runs reuse it.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korimel/auth/session.hpp"

namespace korimel {

inline constexpr std::string_view kDefaultDeviceName = "Korimel computer";
inline constexpr std::string_view kUnexpectedDeviceRegistration = "The API returned an unexpected device registration.";
inline constexpr std::string_view kUnexpectedDeviceList = "The API returned an unexpected device list.";

struct StoredDevice {
    std::string device_id;
    std::string credential;  // never empty; never reaches the pages
    std::string name;
    bool operator==(const StoredDevice&) const = default;
};

struct EnsuredDevice {
    StoredDevice device;
    bool registered_now = false;
};

// "device@" + credential origin of the API base + "#" + user id.
std::string device_account(const BaseUrl& api_base, std::string_view user_id);

// {"device_id", "credential", "name"} compact, and back (none when it does not parse).
std::string encode_stored_device(const StoredDevice& device);
std::optional<StoredDevice> parse_stored_device(std::string_view secret);

// Control characters removed, trimmed, at most 80 code points; "Korimel computer" when empty.
std::string clean_device_name(std::string_view requested);

// Makes sure this computer is registered for `user_id`: reuses the stored registration while
// the service still lists it, registers anew otherwise. Calls for the same service address and
// user never overlap, so two callers cannot register two devices.
asio::awaitable<Result<EnsuredDevice>> ensure_registered_device(std::shared_ptr<SessionStore> session,
                                                                std::string user_id, std::string requested_name);

}  // namespace korimel

// Which requests the pages may send through the API proxy. Every rule runs before any token is
// read or any byte is sent, so a refused call needs no session and causes no traffic; the first
// rule that refuses decides the message.
#pragma once

#include <string_view>

#include "runtime/error.hpp"

namespace korimel::api {

inline constexpr std::string_view kMethodNotAllowed = "Method not allowed";
inline constexpr std::string_view kPathNotAllowed = "Path not allowed";
inline constexpr std::string_view kPreviewsHaveTheirCommand = "Previews have a dedicated command";
inline constexpr std::string_view kDevicesHandledByApp = "Device registration is handled by the desktop app";
inline constexpr std::string_view kStreamsHaveTheirCommands = "Streaming endpoints have dedicated commands";
inline constexpr std::string_view kBillingInPortal = "Billing is managed in the web portal";
inline constexpr std::string_view kUpdatesHandledByApp = "Updates are handled by the desktop app";

// Nothing when the page may send `method` to `path` (a path with an optional "?query");
// otherwise a `validation` error with the refusing rule's message.
Result<void> admit_api_request(std::string_view method, std::string_view path);

// "/v1/runs/<1 to 64 id characters>/assets-permission", nothing more.
bool is_assets_permission_path(std::string_view path_part);

}  // namespace korimel::api

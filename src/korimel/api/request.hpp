// One JSON exchange with the Korimel service, and the mapping of its failures to KorimelError.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "korimel/api/http_client.hpp"
#include "korimel/api/url.hpp"
#include "runtime/error.hpp"

namespace korimel {

inline constexpr std::string_view kUnexpectedTokenResponse = "The API returned an unexpected token response.";

// The API base and the shared client: what every exchange needs.
struct ServiceConnection {
    BaseUrl api_base;
    std::shared_ptr<HttpClient> client;
};

struct ApiResponse {
    std::uint16_t status = 0;
    nlohmann::json body;  // null when the body is empty or not JSON
};

// The client settings of the program: user agent "Korimel-Desktop/<version>" ("0.1.0" when the
// version is empty) and X-Korimel-App-Version (left out when empty); HTTPS only when the API
// base is https. Fails with "Invalid app version." for a version that cannot be a header value.
Result<HttpClientSettings> http_client_settings(std::string_view version, const BaseUrl& api_base);
// The client made from those settings; "Can't initialise the network client." when it cannot.
// `ca_file`: see HttpClientSettings::ca_file.
Result<std::shared_ptr<HttpClient>> make_http_client(std::string_view version, const BaseUrl& api_base,
                                                     std::string ca_file = {});

// Sends `method path` with Accept JSON, the bearer token when given and the body as compact
// JSON. Every status is an ApiResponse; only a failure to get a complete answer is an error,
// and so is an answer longer than the client's max_answer_bytes ("… too large.", `internal`).
asio::awaitable<Result<ApiResponse>> send_api_request(const ServiceConnection& connection, std::string method,
                                                      std::string path, std::optional<std::string> bearer,
                                                      std::optional<nlohmann::json> body);

// The body of a 2xx answer, else the error of api_error_from_response.
Result<nlohmann::json> check_api_response(ApiResponse response);

KorimelError api_error_from_response(std::uint16_t status, const nlohmann::json& body);

// Logs the failure (one warning line) and maps it to the error for the artist.
KorimelError api_transport_error(const TransportFailure& failure);

// A text that may travel in an HTTP header: no CR, LF or NUL.
bool header_safe(std::string_view value);

}  // namespace korimel

/*
 * Builds the HTTP client settings for the Korimel service, sends one JSON request through a shared
 * HttpClient and turns the answer into either a parsed body or a KorimelError. send_api_request
 * fails only when no complete answer arrives, so every status becomes an ApiResponse.
 * check_api_response then splits that into a 2xx body or an error from api_error_from_response.
 * Transport failures are logged once and mapped to fixed texts by api_transport_error.
 */
#include "korimel/api/request.hpp"

#include <fmt/format.h>
#include <algorithm>

#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel {

namespace {

// Service texts, codes and each detail are cut to kMaxErrorText code points, and at most
// kMaxDetails details are kept.
constexpr std::string_view kErrorTarget = "korimel_lib::korimel::error";
constexpr std::size_t kMaxErrorText = 300;
constexpr std::size_t kMaxDetails = 10;

// Fixed messages for transport failures; the raw causes go only to the log.
constexpr std::string_view kTimedOut = "The Korimel API did not respond in time.";
constexpr std::string_view kUnreachable = "Can't reach the Korimel API.";
constexpr std::string_view kUnexpected = "The Korimel API returned an unexpected response.";
constexpr std::string_view kNetworkError = "Network error while talking to the Korimel API.";
constexpr std::string_view kTooLarge = "The Korimel API sent an answer that is too large.";

// Stricter than header_safe: it rejects every control byte below 0x20 and DEL but accepts tab and
// bytes from 0x80 up, so UTF-8 text passes.
bool visible_header_value(std::string_view v) {
    return std::all_of(v.begin(), v.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

}  // namespace

bool header_safe(std::string_view value) {
    // The explicit length 3 makes the view include the NUL; built from the literal alone, it would
    // stop at the NUL and only CR and LF would be searched.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Result<HttpClientSettings> http_client_settings(std::string_view version, const BaseUrl& api_base) {
    // The version is trimmed before the check. An empty version still gets a user agent with the
    // fallback version, but no version header.
    std::string v(trim(version));
    if (!visible_header_value(v)) return fail(ErrorKind::internal, "Invalid app version.");
    HttpClientSettings s;
    s.user_agent = "Korimel-Desktop/" + (v.empty() ? std::string("0.1.0") : v);
    if (!v.empty()) s.default_headers.emplace_back("X-Korimel-App-Version", v);
    s.https_only = trim_trailing_slash(api_base.text).starts_with("https://");
    return s;
}

Result<std::shared_ptr<HttpClient>> make_http_client(std::string_view version, const BaseUrl& api_base,
                                                     std::string ca_file) {
    // An invalid version fails here, before any client is created; ca_file is added afterwards
    // because the settings helper does not take it.
    auto settings = KO_TRY(http_client_settings(version, api_base));
    settings.ca_file = std::move(ca_file);
    auto client = HttpClient::create(std::move(settings));
    if (!client) return fail(ErrorKind::internal, "Can't initialise the network client.");
    return *client;
}

asio::awaitable<Result<ApiResponse>> send_api_request(const ServiceConnection& connection, std::string method,
                                                      std::string path, std::optional<std::string> bearer,
                                                      std::optional<nlohmann::json> body) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = join_api_url(connection.api_base, path);
    request.headers.emplace_back("Accept", "application/json");
    if (bearer) {
        // NOTE: a token that could split the header block is never sent.
        if (!header_safe(*bearer)) co_return fail(ErrorKind::internal, kUnexpectedTokenResponse);
        request.headers.emplace_back("Authorization", "Bearer " + *bearer);
    }
    if (body) {
        // nlohmann::json keeps members sorted by name: compact, ascending key order.
        request.body = body->dump();
        request.headers.emplace_back("Content-Type", "application/json");
    }
    auto answer = co_await connection.client->send(std::move(request));
    if (!answer) co_return std::unexpected(api_transport_error(answer.error()));
    ApiResponse out;
    out.status = answer->head.status;
    if (!answer->body.empty()) {
        // Parsing without exceptions turns an unparsable body into a discarded value, which is
        // reset to null so it looks the same as an empty body.
        out.body = nlohmann::json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
        if (out.body.is_discarded()) out.body = nullptr;
    }
    co_return out;
}

Result<nlohmann::json> check_api_response(ApiResponse response) {
    if (response.status >= 200 && response.status <= 299) return std::move(response.body);
    return std::unexpected(api_error_from_response(response.status, response.body));
}

KorimelError api_error_from_response(std::uint16_t status, const nlohmann::json& body) {
    ErrorKind kind;
    // 400 and 422 both map to validation; any other status, such as 403 or 503, gets the generic
    // http kind.
    switch (status) {
        case 400: kind = ErrorKind::validation; break;
        case 401: kind = ErrorKind::unauthorized; break;
        case 404: kind = ErrorKind::not_found; break;
        case 409: kind = ErrorKind::conflict; break;
        case 422: kind = ErrorKind::validation; break;
        case 429: kind = ErrorKind::rate_limited; break;
        default: kind = ErrorKind::http; break;
    }
    const nlohmann::json* error = nullptr;
    if (body.is_object()) {
        auto it = body.find("error");
        // Only an object under "error" is read; any other body shape gives the fallback message,
        // e.g. "Request failed (503)".
        if (it != body.end() && it->is_object()) error = &*it;
    }
    auto text_member = [&](const char* name) { return error ? json::string_member(*error, name) : nullptr; };
    KorimelError out;
    out.kind = kind;
    out.status = status;
    if (auto* m = text_member("message"))
        out.message = utf8::cut(*m, kMaxErrorText);
    else
        out.message = fmt::format("Request failed ({})", status);
    if (auto* c = text_member("code")) out.code = utf8::cut(*c, kMaxErrorText);
    if (error) {
        auto it = error->find("details");
        if (it != error->end() && it->is_array()) {
            for (const auto& d : *it) {
                if (!d.is_string()) continue;
                // Non-string details are skipped before the limit check, so they do not count
                // toward the ten kept.
                if (out.details.size() == kMaxDetails) break;
                out.details.push_back(utf8::cut(d.get_ref<const std::string&>(), kMaxErrorText));
            }
        }
    }
    return out;
}

KorimelError api_transport_error(const TransportFailure& failure) {
    std::string causes;
    for (const auto& c : failure.causes) {
        if (!causes.empty()) causes += ": ";
        causes += c;
    }
    if (causes.empty()) causes = "no further detail";
    log::target(kErrorTarget)->warn("A request to the Korimel API failed: {}", causes);

    using S = TransportFailure::Stage;
    // A timeout wins over the stage; connecting and sending both read as unreachable, while
    // decoding and an oversize answer are internal errors.
    if (failure.timed_out) return new_korimel_error(ErrorKind::network, kTimedOut);
    if (failure.stage == S::connecting) return new_korimel_error(ErrorKind::network, kUnreachable);
    if (failure.stage == S::decoding) return new_korimel_error(ErrorKind::internal, kUnexpected);
    if (failure.stage == S::too_large) return new_korimel_error(ErrorKind::internal, kTooLarge);
    if (failure.stage == S::sending) return new_korimel_error(ErrorKind::network, kUnreachable);
    return new_korimel_error(ErrorKind::network, kNetworkError);
}

}  // namespace korimel

/*
 * Decides, by string rules alone, which method and path pairs the API proxy passes on. PATCH and
 * DELETE reach only "/v1/sessions/<id>". GET and POST paths are split at the first "?" and then
 * checked against area refusals, a character and length shape, and a trailing-slash rule, each
 * refusal with its own message.
 */
#include "korimel/api/admission.hpp"

#include <algorithm>

#include "korimel/assets/asset_id.hpp"

namespace korimel::api {

namespace {

// Character classes count bytes; a byte outside ASCII never belongs to one.
bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
bool is_path_char(char c) { return is_id_char(c) || c == '/'; }
// The query allows "%" for percent-encoded values and "=", "&" for key=value pairs; "/" and "?"
// are refused there.
bool is_query_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' || c == '&' ||
           c == '-' || c == '.' || c == '=' || c == '_';
}

bool is_id(std::string_view text) {
    return !text.empty() && text.size() <= 64 && std::ranges::all_of(text, is_id_char);
}

// "<prefix><id><suffix>" with an id of 1 to 64 id characters.
bool is_prefix_id_suffix(std::string_view text, std::string_view prefix, std::string_view suffix) {
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix))
        return false;
    return is_id(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
}

// Applied separately to the path part and to the query: 199 bytes passes, 200 is refused.
constexpr std::size_t kMaxPartBytes = 199;

bool has_allowed_shape(std::string_view path_part, std::string_view query) {
    if (path_part != "/account") {
        if (!path_part.starts_with("/v1/") || path_part.size() > kMaxPartBytes) return false;
        if (!std::ranges::all_of(path_part.substr(4), is_path_char)) return false;
    }
    if (query.size() > kMaxPartBytes || !std::ranges::all_of(query, is_query_char)) return false;
    // "/v1//x" passes the character check, because "/" is a path character, but it is refused
    // here.
    return path_part.find("//") == std::string_view::npos;
}

std::unexpected<KorimelError> refuse(std::string_view message) { return fail(ErrorKind::validation, message); }

}  // namespace

bool is_assets_permission_path(std::string_view path_part) {
    return is_prefix_id_suffix(path_part, "/v1/runs/", "/assets-permission");
}

Result<void> admit_api_request(std::string_view method, std::string_view path) {
    const bool get = method == "GET";
    const bool post = method == "POST";
    if (!get && !post && method != "PATCH" && method != "DELETE") return refuse(kMethodNotAllowed);

    // For PATCH and DELETE the whole text, query included, must be "/v1/sessions/<id>", so any "?"
    // fails the id check.
    if (!get && !post) {
        if (!is_prefix_id_suffix(path, "/v1/sessions/", "")) return refuse(kPathNotAllowed);
        return {};
    }

    auto question = path.find('?');
    auto path_part = path.substr(0, question);
    auto query = question == std::string_view::npos ? std::string_view{} : path.substr(question + 1);

    if (path_part.starts_with("/v1/assets/")) {
        if (get && assets::is_asset_preview_path(path_part)) return refuse(kPreviewsHaveTheirCommand);
        return refuse(kPathNotAllowed);
    }
    if (path_part == "/v1/assets") return refuse(kPathNotAllowed);
    // Only a POST with no query to exactly "/v1/runs/<id>/assets-permission" passes; every other
    // path ending that way stops here.
    if (path_part.ends_with("/assets-permission") && !(post && query.empty() && is_assets_permission_path(path_part)))
        return refuse(kPathNotAllowed);
    if (!has_allowed_shape(path_part, query)) return refuse(kPathNotAllowed);
    if (post && path_part == "/v1/devices") return refuse(kDevicesHandledByApp);
    if (path_part.ends_with("/connect") || path_part.ends_with("/events")) return refuse(kStreamsHaveTheirCommands);
    if (path_part.starts_with("/v1/billing/") &&
        !((get && path_part == "/v1/billing/summary") || (post && path_part == "/v1/billing/extra-usage")))
        return refuse(kBillingInPortal);
    if (path_part.starts_with("/v1/app/") && !(get && path_part == "/v1/app/status"))
        return refuse(kUpdatesHandledByApp);
    if (path_part == "/v1/releases" || path_part.starts_with("/v1/releases/")) return refuse(kUpdatesHandledByApp);
    if (post && path_part == "/account") return refuse(kPathNotAllowed);
    // The exact and suffix rules above compare whole path parts, so a trailing "/" would walk
    // around them ("/v1/devices/", "/v1/runs/<id>/events/"). Only "/v1/" itself may end in one.
    if (path_part.ends_with('/') && path_part != "/v1/") return refuse(kPathNotAllowed);
    return {};
}

}  // namespace korimel::api

#include "korimel/assets/preview.hpp"

#include "korimel/api/admission.hpp"
#include "korimel/api/http_client.hpp"
#include "korimel/api/request.hpp"
#include "korimel/assets/asset_id.hpp"
#include "korimel/assets/sniff.hpp"
#include "korimel/auth/session.hpp"
#include "korimel/base64.hpp"

namespace korimel::assets {

namespace {

struct Fetched {
    std::uint16_t status = 0;
    std::string bytes;  // the whole body, at most the limit
};

// Written by the client's thread while the transfer runs, read by the task afterwards.
struct Body {
    std::uint16_t status = 0;
    std::string bytes;
};

asio::awaitable<Result<Fetched>> fetch_asset_preview(const ServiceConnection& connection, const std::string& path,
                                                     const std::string& token, std::size_t limit) {
    HttpRequest request;
    request.method = "GET";
    request.url = join_api_url(connection.api_base, path);
    request.headers.emplace_back("Accept", "image/png, image/jpeg, image/webp, application/json");
    request.headers.emplace_back("Authorization", "Bearer " + token);
    // The limit counts the bytes as they will be held: ask for them uncompressed.
    request.headers.emplace_back("Accept-Encoding", "identity");

    // The client holds the body to the limit: an announced longer one is refused before any of
    // it is read, an unannounced one as soon as it passes the limit.
    request.max_body = limit;
    // A stalled service must not keep the preview waiting for ever.
    request.idle_timeout = connection.client->settings().exchange_idle_timeout;

    auto body = std::make_shared<Body>();
    // NOTE: named sinks: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    HttpClient::HeadSink on_head = [body](const HttpHead& head) { body->status = head.status; };
    HttpClient::ChunkSink on_chunk = [body](std::string_view chunk) {
        body->bytes.append(chunk);
        return true;
    };
    auto result = co_await connection.client->stream(std::move(request), std::move(on_head), std::move(on_chunk));
    if (!result && result.error().stage == TransportFailure::Stage::too_large)
        co_return fail(ErrorKind::validation, kPreviewTooLarge);
    if (!result) co_return std::unexpected(api_transport_error(result.error()));
    co_return Fetched{body->status, std::move(body->bytes)};
}

}  // namespace

asio::awaitable<Result<AssetPreview>> asset_preview(std::shared_ptr<SessionStore> session, std::string asset_id,
                                                    std::size_t limit) {
    auto path = asset_preview_path(asset_id);
    if (!path) co_return fail(ErrorKind::validation, path.error());
    if (!is_asset_preview_path(*path)) co_return fail(ErrorKind::validation, api::kPathNotAllowed);

    auto token = co_await session->valid_access_token();
    KO_CO_CHECK(token);
    const auto& connection = session->connection();
    auto fetched = co_await fetch_asset_preview(connection, *path, *token, limit);
    KO_CO_CHECK(fetched);

    if (fetched->status == 401) {
        auto renewed = co_await session->refresh_access_token(*token);
        KO_CO_CHECK(renewed);
        auto current = KO_CO_TRY(session->current_access_token());
        fetched = co_await fetch_asset_preview(connection, *path, current, limit);
        KO_CO_CHECK(fetched);
        if (fetched->status == 401) {
            session->clear_session();
            session->notify_expired();
            co_return fail(ErrorKind::session_expired, kSessionExpired);
        }
    }
    if (fetched->status < 200 || fetched->status > 299) {
        auto body =
            fetched->bytes.empty() ? nlohmann::json(nullptr) : nlohmann::json::parse(fetched->bytes, nullptr, false);
        if (body.is_discarded()) body = nullptr;
        co_return std::unexpected(api_error_from_response(fetched->status, body));
    }
    auto media_type = sniff_image_media_type(fetched->bytes);
    if (!media_type) co_return fail(ErrorKind::validation, kPreviewNotImage);
    co_return AssetPreview{std::string(*media_type), base64::encode(fetched->bytes)};
}

}  // namespace korimel::assets

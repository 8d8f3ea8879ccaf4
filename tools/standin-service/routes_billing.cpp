// The account's plan and usage, and its extra usage. Payments happen in the web portal.
#include "assistant.hpp"

namespace standin {

void add_billing_routes(Standin& s, std::shared_ptr<Assistant> a) {
    s.route("GET", "/v1/billing/summary", [&s, a](const Request& req, Response& res) {
        if (!s.authorize(req, res)) return;
        std::lock_guard lock(a->mutex);
        if (a->billing.is_null()) return send_error(res, 404, "This account has no billing.", "NOT_FOUND");
        send_json(res, 200, a->billing);
    });

    // Body: {"enabled": bool}; answers the summary as it now stands.
    s.route("POST", "/v1/billing/extra-usage", [&s, a](const Request& req, Response& res) {
        if (!s.authorize(req, res)) return;
        auto body = json_body(req);
        if (!body || !(*body)["enabled"].is_boolean())
            return send_error(res, 422, "Say whether extra usage is on.", "VALIDATION_FAILED",
                              {"enabled: true or false"});
        std::lock_guard lock(a->mutex);
        if (a->billing.is_null()) return send_error(res, 404, "This account has no billing.", "NOT_FOUND");
        a->billing["extra_usage"]["enabled"] = (*body)["enabled"];
        a->settle_block();
        send_json(res, 200, a->billing);
    });
}

}  // namespace standin

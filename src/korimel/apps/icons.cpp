/*
 * Makes the icons of listed installs as PNG data URLs and keeps them per location.
 * desktop_icon_maker gives an IconMaker that posts the lookup to the shell's main thread and waits
 * for the bytes over a one-shot channel. app_icon answers only for locations in the last listing,
 * reuses a kept icon, and otherwise makes one and keeps it; an empty string is kept to record that
 * the install has no icon.
 */
#include "korimel/apps/icons.hpp"

#include <glib.h>

#include <asio/this_coro.hpp>

#include "korimel/app_handle.hpp"
#include "korimel/apps/state.hpp"
#include "korimel/state.hpp"
#include "platform/app_icons.hpp"
#include "runtime/oneshot.hpp"

namespace korimel {

std::string png_data_url(std::string_view bytes) {
    // g_base64_encode returns GLib-allocated text, which is copied into the URL before it is freed
    // with g_free.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string url = "data:image/png;base64," + std::string(encoded);
    g_free(encoded);
    return url;
}

IconMaker desktop_icon_maker(std::shared_ptr<Korimel> ko) {
    return [ko](std::string executable, std::string app_id) -> asio::awaitable<std::optional<std::string>> {
        // Without an app handle nothing is posted and there is no icon.
        if (!ko->app) co_return std::nullopt;  // no shell, no main thread to ask
        auto [sender, made] = runtime::oneshot<std::optional<std::string>>(co_await asio::this_coro::executor);
        // The sender sits behind a shared pointer so the posted callable holds it by copy and
        // sends once from the main thread.
        auto slot = std::make_shared<runtime::OneShotSender<std::optional<std::string>>>(std::move(sender));
        ko->app->post_to_main([slot, executable, app_id] {
            slot->send(platform::app_icon_png(executable, app_id, platform::desktop_icon_search()));
        });
        auto icon = co_await made.receive();
        // A receive that yields no value counts as no icon.
        co_return icon ? *icon : std::nullopt;
    };
}

asio::awaitable<std::optional<std::string>> app_icon(std::shared_ptr<Korimel> ko, std::string location,
                                                     IconMaker make) {
    auto listed = ko->apps->find_install_by_location(location);
    if (!listed) co_return std::nullopt;
    // An empty kept string means an earlier attempt found no icon, so none is made again.
    if (auto kept = ko->apps->cached_icon(location)) co_return kept->empty() ? std::nullopt : std::optional(*kept);
    auto png = co_await make(listed->install.executable, listed->app_id);
    std::string icon = png ? png_data_url(*png) : std::string();
    ko->apps->store_icon(location, icon);
    co_return icon.empty() ? std::nullopt : std::optional(icon);
}

}  // namespace korimel

// A page channel on the native side: numbered messages (the page puts them back in order) and
// the flag that stops sends once the page reloaded or dropped the channel. Sends come from any
// thread; the delivery itself is the GTK part's business.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "korimel/app_handle.hpp"
#include "shell/bridge/page_bridge.hpp"

namespace korimel::shell::bridge {

inline constexpr std::string_view kChannelKey = "__korimel_channel__";

// The channel id in a command argument {"__korimel_channel__": <id>}.
std::expected<std::int64_t, std::string> channel_id(const nlohmann::json& argument);

// One message on its way to the page.
struct ChannelDelivery {
    std::int64_t id = 0;
    std::int64_t seq = 0;
    std::string text;
    std::shared_ptr<PageLife> life;
    std::string page_id;
    std::shared_ptr<std::atomic<bool>> closed;

    // Whether the page that opened the channel is still the one shown; closes the channel when
    // it is not. Checked again where the message is handed to the page.
    bool page_current() const;
    // The page no longer has the channel (or is gone): later sends fail.
    void page_dropped() const { closed->store(true, std::memory_order_release); }
};

class PageChannel final : public Channel {
public:
    // Carries a delivery to the page; false when there is no shell to carry it any more.
    using Carry = std::function<bool(ChannelDelivery)>;

    // The channel `id` of the page that `life` shows now.
    PageChannel(std::shared_ptr<PageLife> life, std::int64_t id, Carry carry);

    bool send(const nlohmann::ordered_json& message) override;

private:
    std::shared_ptr<PageLife> life_;
    std::string page_id_;
    std::int64_t id_;
    Carry carry_;
    std::atomic<std::int64_t> next_seq_{0};
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace korimel::shell::bridge

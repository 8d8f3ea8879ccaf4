#include "shell/bridge/channel.hpp"

#include <fmt/format.h>

#include "shell/bridge/reply.hpp"

namespace korimel::shell::bridge {

namespace {

bool same_page(PageLife& life, const std::string& page_id) {
    std::lock_guard lock(life.mutex);
    return life.page_id == page_id;
}

}  // namespace

std::expected<std::int64_t, std::string> channel_id(const nlohmann::json& argument) {
    auto it = argument.is_object() ? argument.find(kChannelKey) : argument.end();
    if (!argument.is_object() || it == argument.end() || !it->is_number_integer())
        return std::unexpected(fmt::format("invalid channel argument: expected {{\"{}\": <id>}}", kChannelKey));
    return it->get<std::int64_t>();
}

bool ChannelDelivery::page_current() const {
    if (same_page(*life, page_id)) return true;
    page_dropped();
    return false;
}

PageChannel::PageChannel(std::shared_ptr<PageLife> life, std::int64_t id, Carry carry)
    : life_(std::move(life)), id_(id), carry_(std::move(carry)) {
    std::lock_guard lock(life_->mutex);
    page_id_ = life_->page_id;
}

bool PageChannel::send(const nlohmann::ordered_json& message) {
    if (closed_->load(std::memory_order_acquire)) return false;
    if (!same_page(*life_, page_id_)) {
        closed_->store(true, std::memory_order_release);
        return false;
    }
    return carry_(ChannelDelivery{.id = id_,
                                  .seq = next_seq_.fetch_add(1),
                                  .text = json_text(message),
                                  .life = life_,
                                  .page_id = page_id_,
                                  .closed = closed_});
}

}  // namespace korimel::shell::bridge

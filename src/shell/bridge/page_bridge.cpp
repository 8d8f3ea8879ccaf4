#include "shell/bridge/page_bridge.hpp"

namespace korimel::shell::bridge {

void PageBridge::load_started() {
    std::lock_guard lock(life_->mutex);
    life_->page_id.clear();
    ready_ = false;
    held_.clear();
    listened_.clear();
}

Received PageBridge::receive(std::string_view text, bool shows_own_page) {
    if (!shows_own_page) return Refusal{kNotFromPage};
    // NOTE: a page names itself with its hello, the first thing its document does. Taking the
    // first message after a load started instead let a message the reloaded page had still in
    // flight claim the window, and every message of the new page was then refused as late.
    auto is_current_page = [&](std::string_view page_id) {
        std::lock_guard lock(life_->mutex);
        return !life_->page_id.empty() && life_->page_id == page_id;
    };
    auto message = read_page_message(text, token_, is_current_page);
    if (!message) return Refusal{message.error()};
    if (auto* hello = std::get_if<HelloMessage>(&*message)) {
        std::lock_guard lock(life_->mutex);
        if (life_->page_id != hello->page_id) {
            life_->page_id = std::move(hello->page_id);
            ready_ = false;
            listened_.clear();
        }
        return Noted{};
    }
    if (auto* call = std::get_if<CallMessage>(&*message)) return std::move(*call);
    if (auto* listen = std::get_if<ListenMessage>(&*message)) {
        if (listen->listening)
            listened_.insert(std::move(listen->event));
        else if (auto it = listened_.find(listen->event); it != listened_.end())
            listened_.erase(it);
        return Noted{};
    }
    ready_ = true;
    std::deque<PageEvent> held;
    for (auto& event : std::exchange(held_, {}))
        if (listens(event.name)) held.push_back(std::move(event));
    return Ready{std::move(held)};
}

std::optional<PageEvent> PageBridge::offer(PageEvent event) {
    if (ready_) {
        if (!listens(event.name)) return std::nullopt;
        return event;
    }
    if (held_.size() < kMaxQueuedEvents) held_.push_back(std::move(event));
    return std::nullopt;
}

}  // namespace korimel::shell::bridge

#include "device_work.hpp"

namespace standin {

namespace {
// An executor between two polls (it reports an outcome, or its next poll is on its way) is
// still linked; one silent for longer has gone.
constexpr auto kBetweenPolls = std::chrono::seconds(3);
}  // namespace

void DeviceWork::queue(const std::string& device_id, const std::string& id, nlohmann::json request,
                       const std::string& run_id) {
    {
        std::lock_guard lock(mutex);
        WorkItem item{id, device_id, std::move(request), run_id};
        queued[device_id].push_back(id);
        items[id] = std::move(item);
    }
    changed.notify_all();
}

DeviceWork::Outcome DeviceWork::wait_outcome(const std::string& id, std::chrono::steady_clock::time_point deadline,
                                             const std::function<bool()>& give_up) {
    for (;;) {
        bool ended = give_up();
        std::unique_lock lock(mutex);
        auto it = items.find(id);
        if (it == items.end()) return {};
        if (it->second.state == "done") return {it->second.outcome, true};
        if (!ended && std::chrono::steady_clock::now() < deadline) {
            changed.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        const bool delivered = it->second.state != "queued";
        if (delivered) {
            it->second.state = "withdrawn";
            changed.notify_all();
        } else {
            std::erase(queued[it->second.device_id], id);
            items.erase(it);
        }
        return {std::nullopt, delivered};
    }
}

std::optional<Presence> DeviceWork::linked(const std::string& device_id) {
    std::lock_guard lock(mutex);
    auto it = presence.find(device_id);
    if (it == presence.end()) return std::nullopt;
    const auto& p = it->second;
    if (p.open_polls > 0 || std::chrono::steady_clock::now() - p.last_seen < kBetweenPolls) return p;
    return std::nullopt;
}

std::string DeviceWork::folder(const std::string& device_id, const std::string& workspace_id) {
    std::lock_guard lock(mutex);
    auto it = folders.find({device_id, workspace_id});
    return it == folders.end() ? std::string() : it->second;
}

}  // namespace standin

#include "device_work.hpp"

#include <algorithm>

namespace standin {

namespace {
// An executor between two polls (it reports an outcome, or its next poll is on its way) is
// still linked; one silent for longer has gone.
constexpr auto kBetweenPolls = std::chrono::seconds(3);
// An answer given as the executor's own countdown ends is still on its way for a moment.
constexpr auto kAnswerOnItsWay = std::chrono::seconds(2);

// When a request handed out now expires: its "expiresIn" seconds (60 without one; a day at most,
// as the executor bounds it), and the moment for the answer.
std::chrono::steady_clock::time_point expiry_from_now(const nlohmann::json& request) {
    const auto& given = request.contains("expiresIn") ? request["expiresIn"] : nlohmann::json();
    const double seconds = given.is_number() ? std::clamp(given.get<double>(), 0.0, 86400.0) : 60.0;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)) +
           kAnswerOnItsWay;
}
}  // namespace

void DeviceWork::queue(const std::string& device_id, const std::string& id, nlohmann::json request,
                       const std::string& run_id) {
    {
        std::lock_guard lock(mutex);
        WorkItem item{id, device_id, std::move(request), run_id};
        item.expires_at = expiry_from_now(item.request);
        queued[device_id].push_back(id);
        items[id] = std::move(item);
    }
    changed.notify_all();
}

DeviceWork::Outcome DeviceWork::wait_outcome(const std::string& id, std::chrono::steady_clock::time_point deadline,
                                             std::chrono::milliseconds late, const std::function<bool()>& give_up) {
    {
        std::lock_guard lock(mutex);
        if (auto it = items.find(id); it != items.end()) it->second.run_waits_late = late;
    }
    for (;;) {
        const bool ended = give_up();
        std::unique_lock lock(mutex);
        expire_due();
        auto it = items.find(id);
        if (it == items.end()) return {};
        auto& item = it->second;
        const auto now = std::chrono::steady_clock::now();
        if (item.state == "done" || item.state == "late") {
            item.run_waits_late.reset();
            return {item.outcome, true};
        }
        if (item.open()) {
            if (ended) {
                end_unanswered(item, "withdrawn");
            } else if (now >= deadline) {
                end_unanswered(item, "expired");
            } else {
                changed.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
        }
        if (!ended && item.awaited_late(now)) {
            changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                       item.ended_at + *item.run_waits_late - now, std::chrono::milliseconds(50)));
            continue;
        }
        item.run_waits_late.reset();
        return {std::nullopt, item.delivered};
    }
}

void DeviceWork::expire_due() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, item] : items)
        if (item.open() && now >= item.expires_at) end_unanswered(item, "expired");
}

nlohmann::json DeviceWork::deliver(WorkItem& item) {
    item.state = "delivered";
    if (!item.delivered) {
        item.delivered = true;
        item.expires_at = expiry_from_now(item.request);
        return item.request;
    }
    // A new executor of the device took it over (the program or its executor started again): a
    // whole window again would let its artist answer a request the run no longer waits for.
    auto handed = item.request;
    const auto left = item.expires_at - kAnswerOnItsWay - std::chrono::steady_clock::now();
    handed["expiresIn"] = std::max(0.0, std::chrono::duration<double>(left).count());
    return handed;
}

void DeviceWork::end_unanswered(WorkItem& item, const char* state) {
    std::erase(queued[item.device_id], item.id);
    item.state = state;
    item.ended_at = std::chrono::steady_clock::now();
    item.unanswered = state;
    changed.notify_all();
}

bool DeviceWork::report(WorkItem& item, nlohmann::json outcome) {
    const bool open = item.open() || item.state == "done";
    const bool awaited = item.awaited_late(std::chrono::steady_clock::now());
    item.state = open ? "done" : "late";
    item.outcome = std::move(outcome);
    changed.notify_all();
    return open || awaited;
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

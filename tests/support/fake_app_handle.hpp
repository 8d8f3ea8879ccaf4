// A stand-in for the window shell: records emitted events, channel messages and exit requests,
// and runs main-thread work inline or queues it until the test drains it. Thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "korimel/app_handle.hpp"

namespace korimel::testing {

// A page channel that keeps what was sent on it; `close()` makes later sends fail, as a page
// that reloaded.
class FakeChannel final : public Channel {
public:
    bool send(const nlohmann::ordered_json& message) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        messages_.push_back(message);
        texts_.push_back(message.dump());
        return true;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    std::vector<nlohmann::json> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // The messages as the page would read them, members in the order sent.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> messages_;
    std::vector<std::string> texts_;
    bool closed_ = false;
};

class FakeAppHandle final : public AppHandle {
public:
    struct Event {
        std::string name;
        nlohmann::json payload;
        std::string text;  // the payload as the page would read it, members in the order sent
    };
    enum class MainThread { inline_run, queued };

    explicit FakeAppHandle(MainThread mode = MainThread::inline_run) : mode_(mode) {}

    // Folders the shell would answer; none until set.
    std::optional<std::filesystem::path> data, logs, resources;

    void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload, payload.dump()});
    }

    void post_to_main(std::function<void()> fn) override {
        if (mode_ == MainThread::inline_run) {
            fn();
            return;
        }
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(fn));
    }

    // The channel argument is the page's channel id (any JSON); one FakeChannel per id.
    std::expected<std::shared_ptr<Channel>, std::string> channel(std::string_view window,
                                                                 const nlohmann::json& argument) override {
        std::lock_guard lock(mutex_);
        channel_windows_.push_back(std::string(window));
        auto& slot = channels_[argument.dump()];
        if (!slot) slot = std::make_shared<FakeChannel>();
        return slot;
    }

    void request_exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_codes_.push_back(code);
    }

    std::optional<std::filesystem::path> data_dir() const override { return data; }
    std::optional<std::filesystem::path> log_dir() const override { return logs; }
    std::optional<std::filesystem::path> resource_dir() const override { return resources; }

    // Runs the queued main-thread work (and whatever it queues in turn); answers how many ran.
    std::size_t drain_main() {
        std::size_t ran = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (queued_.empty()) return ran;
                fn = std::move(queued_.front());
                queued_.pop_front();
            }
            fn();
            ++ran;
        }
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Event> events_named(std::string_view name) const {
        std::vector<Event> out;
        for (auto& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }
    std::shared_ptr<FakeChannel> channel_for(const nlohmann::json& argument) const {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(argument.dump());
        return it == channels_.end() ? nullptr : it->second;
    }
    std::vector<int> exit_codes() const {
        std::lock_guard lock(mutex_);
        return exit_codes_;
    }

private:
    MainThread mode_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::deque<std::function<void()>> queued_;
    std::map<std::string, std::shared_ptr<FakeChannel>> channels_;
    std::vector<std::string> channel_windows_;
    std::vector<int> exit_codes_;
};

}  // namespace korimel::testing

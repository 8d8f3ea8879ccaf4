// A folder picker that answers what the test tells it, in order (nothing when told nothing),
// and records each call's title and mode.
#pragma once

#include <asio/awaitable.hpp>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_picker.hpp"

namespace korimel::testing {

// Queued answers are used one per pick_folder call, in the order answer added them. Once the queue
// is empty, each pick answers nullopt.
class FakePicker final : public platform::FolderPicker {
public:
    struct Call {
        std::string title;
        platform::PickMode mode;
        std::filesystem::path start_in;
    };
    // The call is recorded even when no answer is queued, so a test can check the title, mode and
    // starting folder of every pick.
    asio::awaitable<std::optional<std::filesystem::path>> pick_folder(std::string title, platform::PickMode mode,
                                                                      std::filesystem::path start_in) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({std::move(title), mode, std::move(start_in)});
        std::optional<std::filesystem::path> next;
        if (!answers_.empty()) {
            next = answers_.front();
            answers_.pop_front();
        }
        co_return next;
    }
    // A nullopt may be queued too, making one pick come back empty before later ones answer paths.
    void answer(std::optional<std::filesystem::path> path) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(path));
    }
    // Answers a copy, so the test can read it after the lock is released.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<Call> calls_;
};

}  // namespace korimel::testing

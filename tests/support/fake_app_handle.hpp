// A stand-in for the window shell: records emitted events, channel messages and exit requests,
// and runs main-thread work inline or queues it until the test drains it. Thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "korimel/app_handle.hpp"

namespace korimel::testing {

// A page channel that keeps what was sent on it; `close()` makes later sends fail, as a page
// that reloaded. Every message is held to the type the command declares for the channel, in
// the one form the pages' bindings read (as an answer is), so each test that runs a sender
// checks its serialiser against the catalogue; `sender` names the command and parameter.
class FakeChannel final : public Channel {
public:
    FakeChannel(commands::TypeRef message, std::string sender)
        : message_(std::move(message)), sender_(std::move(sender)) {}

    bool send(const nlohmann::ordered_json& message) override {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        if (message_) {
            const nlohmann::json value = message;
            if (auto why = commands::check_value(*message_, value, commands::Reading::answer))
                ADD_FAILURE() << sender_ << " sent " << message.dump() << ", not its declared message type: " << *why;
        }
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
    commands::TypeRef message_;  // null only for a channel no declared parameter stands behind
    std::string sender_;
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

    // Declares the message type of the channel the page passes as `argument` (its channel id,
    // any JSON), before the command that takes it runs: the test helpers (invoke.hpp) do this
    // for every channel parameter of a call they dispatch.
    void expect_channel(const nlohmann::json& argument, commands::TypeRef message, std::string sender) {
        std::lock_guard lock(mutex_);
        declared_.insert_or_assign(argument.dump(), Declared{std::move(message), std::move(sender)});
    }

    // One FakeChannel per id, holding its messages to the declared type. A command that opens a
    // channel no call declared reached the shell past the test helpers, unchecked: that fails.
    std::expected<std::shared_ptr<Channel>, std::string> channel(std::string_view window,
                                                                 const nlohmann::json& argument) override {
        std::lock_guard lock(mutex_);
        channel_windows_.push_back(std::string(window));
        auto& slot = channels_[argument.dump()];
        if (!slot) {
            auto declared = declared_.find(argument.dump());
            if (declared == declared_.end()) {
                ADD_FAILURE() << "channel " << argument.dump()
                              << " opened by a call whose message type no one declared";
                slot = std::make_shared<FakeChannel>(nullptr, "an undeclared channel");
            } else {
                slot = std::make_shared<FakeChannel>(declared->second.message, declared->second.sender);
            }
        }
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
    struct Declared {
        commands::TypeRef message;
        std::string sender;
    };

    MainThread mode_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::deque<std::function<void()>> queued_;
    std::map<std::string, std::shared_ptr<FakeChannel>> channels_;
    std::map<std::string, Declared> declared_;
    std::vector<std::string> channel_windows_;
    std::vector<int> exit_codes_;
};

// A stand-in for the channel that `command` takes as its parameter `param` (snake_case), for a
// test that runs the sender without the command.
inline std::shared_ptr<FakeChannel> channel_of(std::string_view command, std::string_view param) {
    for (const auto& spec : commands::command_table()) {
        if (spec.name != command) continue;
        for (const auto& p : spec.params)
            if (p.name == param && p.type->form == commands::TypeDesc::Form::channel)
                return std::make_shared<FakeChannel>(p.type->inner, spec.name + " " + camel_case(p.name));
    }
    throw std::invalid_argument("no channel " + std::string(param) + " on " + std::string(command));
}

}  // namespace korimel::testing

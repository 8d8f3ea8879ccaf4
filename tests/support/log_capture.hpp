// The log lines that tests read back: a sink added to every logger for the capture's life.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/log.hpp"

namespace korimel::testing {

// Records the payload of each log message while the capture lives. The destructor does not detach
// the sink from the loggers. It only clears `active` under the lock, so messages that reach the
// sink later are dropped, and `sink_` keeps the sink alive as long as anything holds it.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { korimel::log::add_sink(sink_); }
    ~LogCapture() {
        std::lock_guard lock(sink_->lines_mutex);
        sink_->active = false;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->lines_mutex);
        return sink_->lines;
    }
    // Counts lines holding `text` anywhere, so a line holding it twice counts once. It scans a
    // copy taken by lines().
    std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        // Separate from base_sink's own mutex, because lines() and the destructor touch `lines`
        // and `active` from outside any sink call.
        std::mutex lines_mutex;
        std::vector<std::string> lines;
        bool active = true;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(lines_mutex);
            if (active) lines.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace korimel::testing

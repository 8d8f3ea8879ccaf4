#include "shell/page_restarts.hpp"

#include <algorithm>

namespace korimel::shell {

namespace {

constexpr auto kLongestWindow = std::ranges::max(kPageRestartBounds, {}, &PageRestartBound::window).window;

}  // namespace

std::string_view describe(ProcessEnd end) {
    switch (end) {
        case ProcessEnd::crashed: return "crashed or was killed";
        case ProcessEnd::memory_limit: return "exceeded its memory limit";
        case ProcessEnd::ended_by_shell: return "was ended by the program";
    }
    return "ended";
}

AfterProcessEnd PageRestarts::process_ended(ProcessEnd end, Clock::time_point now) {
    if (end == ProcessEnd::ended_by_shell) return AfterProcessEnd::nothing;
    // NOTE: once given up, the window stays as it is: the next end belongs to no page of ours.
    if (bound_met_) return AfterProcessEnd::nothing;
    while (!restarts_.empty() && now - restarts_.front() >= kLongestWindow) restarts_.pop_front();
    for (const auto& bound : kPageRestartBounds) {
        const auto within = std::count_if(restarts_.begin(), restarts_.end(),
                                          [&](Clock::time_point at) { return now - at < bound.window; });
        if (static_cast<std::size_t>(within) >= bound.count) {
            bound_met_ = &bound;
            return AfterProcessEnd::give_up;
        }
    }
    restarts_.push_back(now);
    return AfterProcessEnd::reload;
}

}  // namespace korimel::shell

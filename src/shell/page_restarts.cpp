#include "shell/page_restarts.hpp"

namespace korimel::shell {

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
    if (gave_up_) return AfterProcessEnd::nothing;
    while (!restarts_.empty() && now - restarts_.front() >= kPageRestartWindow) restarts_.pop_front();
    if (restarts_.size() >= kMaxPageRestarts) {
        gave_up_ = true;
        return AfterProcessEnd::give_up;
    }
    restarts_.push_back(now);
    return AfterProcessEnd::reload;
}

}  // namespace korimel::shell

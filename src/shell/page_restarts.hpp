// What the shell does when a page's web process goes away (a crash, a kill from outside, the
// engine's memory limit): the page is loaded again, so that no window is left empty. A page whose
// process ends at every load would be loaded for ever, so the loads again are bounded: past the
// bound the window says so instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace korimel::shell {

// At most `count` loads again of one window's page within `window`. A page that ends at every load
// meets the first bound within seconds; one that ends every half minute, the second within
// minutes. A page the engine ends now and then for its memory stays well within both.
struct PageRestartBound {
    std::size_t count;
    std::chrono::seconds window;
};
inline constexpr PageRestartBound kPageRestartBounds[] = {{3, std::chrono::seconds{60}},
                                                          {10, std::chrono::minutes{30}}};

// Shown in a window whose page could not be brought back, with a Quit button: the window has
// no title bar of its own, and its page, which drew one, is gone.
struct PageFailedTexts {
    std::string_view title;
    std::string_view text;
    std::string_view quit;
    bool right_to_left = false;
};

// In the pages' language: the saved choice when it is one the pages offer (English for any other
// saved value), else the system's language when they offer it, else English.
PageFailedTexts page_failed_texts(const std::optional<std::string>& saved, std::string_view system_locale);

// Why the process ended, as the engine tells it.
enum class ProcessEnd {
    crashed,         // a crash, or killed from outside
    memory_limit,    // ended by the engine for exceeding its memory limit
    ended_by_shell,  // the shell ended it itself, as it does at exit
};

enum class AfterProcessEnd {
    reload,   // load the page again
    give_up,  // show what page_failed_texts says
    nothing,  // the shell ended it: leave the window as it is
};

std::string_view describe(ProcessEnd end);

// One window's count of loads again. Main thread only, like the window.
class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;

    AfterProcessEnd process_ended(ProcessEnd end, Clock::time_point now);
    // The bound a give_up met.
    const PageRestartBound& bound_met() const { return *bound_met_; }

private:
    std::deque<Clock::time_point> restarts_;
    const PageRestartBound* bound_met_ = nullptr;
};

}  // namespace korimel::shell

/*
 * Picks the failure texts in the pages' language and decides, for each window, whether a page
 * whose web process ended is loaded again or given up on. Each PageRestarts keeps the times of its
 * past reloads; process_ended drops those older than the widest bound, counts the rest against
 * every bound in kPageRestartBounds, and records a new reload only when no bound is met. Once a
 * bound is met, the object answers nothing from then on.
 */
#include "shell/page_restarts.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace korimel::shell {

namespace {

struct Language {
    std::string_view code;
    PageFailedTexts texts;
};

// page_failed_texts falls back to kLanguages[0], so English must stay first.
constexpr std::array kLanguages{
    Language{"en",
             {"This window stopped working.",
              "Its page was restarted several times and kept failing. Quit Korimel and open it again.", "Quit"}},
    Language{"ar",
             {"توقفت هذه النافذة عن العمل.", "أُعيد تشغيل صفحتها عدة مرات وظلت تتعطل. أنهِ Korimel ثم افتحه من جديد.",
              "إنهاء", true}},
    Language{"fr",
             {"Cette fenêtre ne fonctionne plus.",
              "Sa page a été relancée plusieurs fois et échoue toujours. Quittez Korimel et ouvrez-le à nouveau.",
              "Quitter"}},
};

const PageFailedTexts* offered(std::string_view code) {
    auto it = std::ranges::find(kLanguages, code, &Language::code);
    return it == kLanguages.end() ? nullptr : &it->texts;
}

// The widest window among the bounds (30 minutes with the bounds shown): a reload older than this
// counts toward no bound.
constexpr auto kLongestWindow = std::ranges::max(kPageRestartBounds, {}, &PageRestartBound::window).window;

}  // namespace

PageFailedTexts page_failed_texts(const std::optional<std::string>& saved, std::string_view system_locale) {
    const PageFailedTexts& english = kLanguages[0].texts;
    // A saved choice is compared as it is, with no trimming or lower-casing, and an unknown one
    // gives English without looking at the system locale.
    if (saved) {
        const PageFailedTexts* chosen = offered(*saved);
        return chosen ? *chosen : english;
    }
    // "ar_EG.UTF-8", "fr-CA", "en@euro": the language is what comes before the first of these.
    std::string base(system_locale.substr(0, system_locale.find_first_of("-_.@")));
    // An empty locale leaves an empty base, which matches no language and gives English.
    std::ranges::transform(base, base.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const PageFailedTexts* system = offered(base);
    return system ? *system : english;
}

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
        // Only reloads already recorded are counted: with {3, 60 s} and reloads at 0, 20 and 40 s,
        // an end at 50 s finds three within the minute and gives up.
        if (static_cast<std::size_t>(within) >= bound.count) {
            bound_met_ = &bound;
            return AfterProcessEnd::give_up;
        }
    }
    restarts_.push_back(now);
    return AfterProcessEnd::reload;
}

}  // namespace korimel::shell

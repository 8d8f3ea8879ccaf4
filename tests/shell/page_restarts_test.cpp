#include "shell/page_restarts.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace korimel::shell;
using namespace std::chrono_literals;

namespace {

struct ProcessEndCase {
    std::chrono::seconds at;
    ProcessEnd end;
    AfterProcessEnd expected;
};

// Ends every `every` from 0 until `until`: reloads up to `reloads` of them, then gives up once and
// does nothing more (`reloads` past the last end: reloaded every time).
std::vector<ProcessEndCase> ends_every(std::chrono::seconds every, std::chrono::seconds until, std::size_t reloads) {
    std::vector<ProcessEndCase> out;
    for (std::chrono::seconds at{0}; at < until; at += every) {
        const std::size_t n = out.size();
        out.push_back({at, ProcessEnd::crashed,
                       n < reloads    ? AfterProcessEnd::reload
                       : n == reloads ? AfterProcessEnd::give_up
                                      : AfterProcessEnd::nothing});
    }
    return out;
}

}  // namespace

// A page whose process ends now and then is always brought back; one that ends at every load,
// or every half minute, is loaded again a bounded number of times, then left with its message,
// whatever comes next.
TEST(PageRestarts, LoadsAgainWithinABound) {
    const std::vector<std::vector<ProcessEndCase>> runs = {
        // Ended now and then, never more than the bound within the window.
        {{0s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {30s, ProcessEnd::memory_limit, AfterProcessEnd::reload},
         {59s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {60s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {95s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {200s, ProcessEnd::crashed, AfterProcessEnd::reload}},
        // Ended at every load.
        {{0s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {1s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {2s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {3s, ProcessEnd::crashed, AfterProcessEnd::give_up},
         {4s, ProcessEnd::crashed, AfterProcessEnd::nothing},
         {500s, ProcessEnd::crashed, AfterProcessEnd::nothing}},
        // Ended every 25 s, never three times within a minute: ten loads again, then no more.
        ends_every(25s, 20min, 10),
        // Ended every 4 minutes for two hours, by the engine for its memory: always loaded again.
        ends_every(4min, 120min, 1000),
        // Ended by the shell itself (at exit): never loaded again, and not counted.
        {{0s, ProcessEnd::ended_by_shell, AfterProcessEnd::nothing},
         {0s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {0s, ProcessEnd::ended_by_shell, AfterProcessEnd::nothing},
         {1s, ProcessEnd::crashed, AfterProcessEnd::reload},
         {2s, ProcessEnd::crashed, AfterProcessEnd::reload}},
    };
    const auto start = PageRestarts::Clock::now();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        PageRestarts restarts;
        for (const auto& c : runs[r]) {
            SCOPED_TRACE(testing::Message() << "run " << r << " at " << c.at.count() << " s");
            EXPECT_EQ(restarts.process_ended(c.end, start + c.at), c.expected);
        }
    }
}

// The view that replaces a lost page speaks the pages' language: the saved choice first (English
// for one the pages do not offer), else the system's.
TEST(PageRestarts, FailedViewInThePagesLanguage) {
    struct Case {
        std::optional<std::string> saved;
        std::string_view locale;
        std::string_view quit;
        bool right_to_left;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "ar_EG.UTF-8", "إنهاء", true},
        {std::nullopt, "fr-CA", "Quitter", false},
        {std::nullopt, "FR_fr@euro", "Quitter", false},
        {std::nullopt, "de_DE.UTF-8", "Quit", false},
        {std::nullopt, "C", "Quit", false},
        {std::nullopt, "", "Quit", false},
        {"ar", "fr_FR.UTF-8", "إنهاء", true},
        {"en", "ar_EG.UTF-8", "Quit", false},
        {"de", "fr_FR.UTF-8", "Quit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "saved " << c.saved.value_or("(none)") << ", system " << c.locale);
        const PageFailedTexts texts = page_failed_texts(c.saved, c.locale);
        EXPECT_EQ(texts.quit, c.quit);
        EXPECT_EQ(texts.right_to_left, c.right_to_left);
        EXPECT_FALSE(texts.title.empty());
        EXPECT_NE(texts.text.find("Korimel"), std::string_view::npos);
    }
}

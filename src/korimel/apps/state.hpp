// What the application integration keeps for the run, each part behind its own lock: the last
// listing, the helper's build, the icons made so far and the tests that run.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "korimel/apps/build.hpp"
#include "korimel/apps/records.hpp"
#include "runtime/oneshot.hpp"

namespace korimel {

// The time limits of the helper's questions; tests shorten them.
struct AppsTimings {
    std::chrono::milliseconds listing{20'000};
    std::chrono::milliseconds check{20'000};
    std::chrono::milliseconds version{60'000};
    std::chrono::milliseconds test_deadline{390'000};
    std::chrono::milliseconds stop_wait{10'000};   // after "stop"; between TERM and KILL
    std::chrono::milliseconds exit_wait{5'000};    // after the test's output ended
    std::chrono::milliseconds stderr_wait{5'000};  // for the error text of a test without a result
};

class AppsState {
public:
    explicit AppsState(AppsTimings timings = {}) : timings(timings) {}
    const AppsTimings timings;

    std::optional<AppsReport> last_report() const;
    void store_report(const AppsReport& report);
    // A copy of the first install of the last listing whose location has these bytes, with the
    // id of its application.
    struct ListedInstall {
        std::string app_id;
        AppInstall install;
    };
    std::optional<ListedInstall> find_install_by_location(std::string_view location) const;
    // Whether the last listing holds an install of `id` with exactly this executable.
    bool listed_executable(std::string_view id, std::string_view executable) const;

    std::optional<HelperBuild> cached_build() const;
    void store_build(const HelperBuild& build);

    // The icon made for a location: nullopt when none was made yet; an empty text records that
    // there is no icon.
    std::optional<std::string> cached_icon(const std::string& location) const;
    void store_icon(const std::string& location, std::string icon);

    // A running test's entry: the token tells a test's own entry from a newer test's.
    struct TestEntry {
        std::uint64_t token = 0;
        runtime::OneShotSender<bool> cancel;
    };
    // False when a test of `id` already runs.
    bool register_test(const std::string& id, std::uint64_t token, runtime::OneShotSender<bool> cancel);
    // Removes the entry of `id` only when it is still the one of `token`.
    void finish_test(const std::string& id, std::uint64_t token);
    // Removes the entry of `id` and fires its signal (after unlocking). Nothing without one.
    void cancel_test(const std::string& id);
    std::uint64_t next_test_token();

private:
    mutable std::mutex report_mutex_;
    std::optional<AppsReport> report_;
    mutable std::mutex build_mutex_;
    std::optional<HelperBuild> build_;
    mutable std::mutex icon_mutex_;
    std::map<std::string, std::string> icons_;
    std::mutex tests_mutex_;
    std::map<std::string, TestEntry> tests_;
    std::uint64_t next_token_ = 0;
};

}  // namespace korimel

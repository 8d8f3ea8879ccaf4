/*
 * Implements AppsState: each group of members is read and written only under its own mutex, so
 * report, build, icon and test callers do not wait on one another. Getters return copies, which
 * callers use after the lock is released. Tests are keyed by application id and carry a token from
 * next_test_token. register_test refuses a second test for an id, finish_test removes only the
 * entry with its own token, and cancel_test removes any entry for the id and fires its signal.
 */
#include "korimel/apps/state.hpp"

namespace korimel {

std::optional<AppsReport> AppsState::last_report() const {
    std::lock_guard lock(report_mutex_);
    return report_;
}

void AppsState::store_report(const AppsReport& report) {
    std::lock_guard lock(report_mutex_);
    report_ = report;
}

// Applications are scanned in listing order and installs within each one, so when two installs
// share a location, the first is returned.
std::optional<AppsState::ListedInstall> AppsState::find_install_by_location(std::string_view location) const {
    std::lock_guard lock(report_mutex_);
    if (!report_) return std::nullopt;
    for (const auto& app : report_->apps)
        for (const auto& install : app.installs)
            if (install.location == location) return ListedInstall{app.id, install};
    return std::nullopt;
}

bool AppsState::listed_executable(std::string_view id, std::string_view executable) const {
    std::lock_guard lock(report_mutex_);
    if (!report_) return false;
    for (const auto& app : report_->apps)
        if (app.id == id)
            for (const auto& install : app.installs)
                if (install.executable == executable) return true;
    return false;
}

std::optional<HelperBuild> AppsState::cached_build() const {
    std::lock_guard lock(build_mutex_);
    return build_;
}

void AppsState::store_build(const HelperBuild& build) {
    std::lock_guard lock(build_mutex_);
    build_ = build;
}

std::optional<std::string> AppsState::cached_icon(const std::string& location) const {
    std::lock_guard lock(icon_mutex_);
    auto it = icons_.find(location);
    if (it == icons_.end()) return std::nullopt;
    return it->second;
}

void AppsState::store_icon(const std::string& location, std::string icon) {
    std::lock_guard lock(icon_mutex_);
    icons_[location] = std::move(icon);
}

bool AppsState::register_test(const std::string& id, std::uint64_t token, runtime::OneShotSender<bool> cancel) {
    std::lock_guard lock(tests_mutex_);
    if (tests_.contains(id)) return false;
    tests_.emplace(id, TestEntry{token, std::move(cancel)});
    return true;
}

// removed is declared before the lock_guard, so it is destroyed after the guard and the entry is
// let go only after unlocking. A token that does not match means another test has taken the id
// since then, and its entry stays.
void AppsState::finish_test(const std::string& id, std::uint64_t token) {
    std::optional<TestEntry> removed;  // let go after unlocking
    std::lock_guard lock(tests_mutex_);
    auto it = tests_.find(id);
    if (it == tests_.end() || it->second.token != token) return;
    removed.emplace(std::move(it->second));
    tests_.erase(it);
}

void AppsState::cancel_test(const std::string& id) {
    std::optional<TestEntry> removed;
    {
        std::lock_guard lock(tests_mutex_);
        auto it = tests_.find(id);
        if (it == tests_.end()) return;
        removed.emplace(std::move(it->second));
        tests_.erase(it);
    }
    // The signal is sent after the block ends, so whatever the send sets off runs without
    // tests_mutex_ held.
    removed->cancel.send(true);
}

// Pre-increment makes the first token 1, so a token handed out here never equals TestEntry's
// default of 0.
std::uint64_t AppsState::next_test_token() {
    std::lock_guard lock(tests_mutex_);
    return ++next_token_;
}

}  // namespace korimel

/*
 * Checks application ids against SUPPORTED_APPS by a linear, case-sensitive scan, and filters the
 * store's settings down to those ids.
 */
#include "korimel/apps/supported.hpp"

#include <algorithm>

namespace korimel {

bool is_supported_app(std::string_view id) {
    return std::ranges::any_of(SUPPORTED_APPS, [&](const SupportedApp& app) { return app.id == id; });
}

Result<void> require_supported_app(std::string_view id) {
    if (!is_supported_app(id)) return fail(ErrorKind::validation, kUnknownApplication);
    return {};
}

// Entries with any other id are dropped; the paths of the kept ids are copied unchanged.
std::map<std::string, std::string> supported_only(const std::map<std::string, std::string>& application_paths) {
    std::map<std::string, std::string> out;
    for (const auto& [id, path] : application_paths)
        if (is_supported_app(id)) out.emplace(id, path);
    return out;
}

std::set<std::string> supported_only(const std::set<std::string>& applications_off) {
    std::set<std::string> out;
    for (const auto& id : applications_off)
        if (is_supported_app(id)) out.insert(id);
    return out;
}

}  // namespace korimel

// The application records the helper writes and the pages receive: installs, applications,
// the listing, the answer of a check. Readers follow the helper's rules: an object (unknown
// members ignored, a member twice refused) or an array of the members in declared order.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korimel {

struct AppInstall {
    std::optional<std::string> version;
    std::string executable;
    std::string location;  // what a person recognises: the install's folder
    std::string source;    // "standard", "path" or "chosen"
    bool supported = true;
    bool operator==(const AppInstall&) const = default;
};

struct HelperApp {
    std::string id;
    std::string name;
    std::string vendor;
    std::vector<AppInstall> installs;  // newest first
    std::optional<std::string> chosen;
    std::vector<std::string> searched;
    bool enabled = true;
    bool operator==(const HelperApp&) const = default;
};

enum class AppsOrigin { helper, catalog, catalog_pending };

struct AppsReport {
    std::vector<HelperApp> apps;
    AppsOrigin origin = AppsOrigin::helper;
};

// One application of the helper's listing, before the program's own rules apply.
struct ListedApp {
    std::string id;
    std::string name;
    std::string vendor;
    std::vector<AppInstall> installs;
    std::optional<std::string> chosen;
    std::vector<std::string> searched;
    bool off = false;
};

struct AppCheck {
    bool ok = false;
    std::string id;
    std::optional<AppInstall> install;
    std::optional<std::string> reason;  // "not_found", "not_this_app", "unsupported_version", "unreadable"
    bool operator==(const AppCheck&) const = default;
};

template <class T>
using Read = std::expected<T, std::string>;

Read<AppInstall> read_app_install(const nlohmann::json& value);
Read<std::vector<ListedApp>> parse_apps_listing(std::string_view line);
Read<AppCheck> parse_app_check(std::string_view line);

nlohmann::ordered_json write_app_install(const AppInstall& install);
nlohmann::ordered_json write_helper_app(const HelperApp& app);
nlohmann::ordered_json write_apps_report(const AppsReport& report);
nlohmann::ordered_json write_app_check(const AppCheck& check);

// The ok=false answer the program makes itself when the helper gave none.
AppCheck unreadable_check(std::string_view id);

// The first of the path and its ancestors whose extension is exactly "app" (a bundle, as some
// installs are packed); otherwise the folder that holds the executable, where Linux installs
// keep their files.
std::string app_bundle_location(std::string_view path);

// One line of the member list that the readers sort a record into.
struct RecordFields {
    std::vector<const nlohmann::json*> values;  // per declared member; null when absent
};
// Sorts an object or array into its declared members; an array longer than the list, or a
// value that is neither, is refused. Members given twice never get here: lines are parsed
// strictly.
Read<RecordFields> record_fields(const nlohmann::json& value, std::initializer_list<std::string_view> names);

// Member readers: absent or null gives the fallback for optional members; a value of another
// kind is refused.
Read<std::optional<std::string>> optional_text(const nlohmann::json* value);
Read<std::string> required_text(const nlohmann::json* value, std::string_view name);
Read<std::optional<std::vector<std::string>>> optional_texts(const nlohmann::json* value);

}  // namespace korimel

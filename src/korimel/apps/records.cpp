/*
 * Turns the helper's one-line JSON answers into application records, and writes records back out
 * as ordered JSON for the pages. Every reader first calls record_fields, which sorts an object by
 * member name or an array by position into one pointer slot per declared member. The member
 * readers then check the kind of each slot. Listings nest: parse_apps_listing reads each entry
 * through read_listed_app, which reads each install through read_app_install. The writers emit
 * members in a fixed order and write an absent optional as null.
 */
#include "korimel/apps/records.hpp"

#include <filesystem>

#include "runtime/expected.hpp"
#include "runtime/json.hpp"

namespace korimel {
namespace {

using Json = nlohmann::json;
using nlohmann::ordered_json;

// Wraps the reason as an unexpected value, so any Read<T> can return it directly.
std::unexpected<std::string> refused(std::string_view why) { return std::unexpected(std::string(why)); }

// An absent member gives the fallback, but a present null is refused because it is not a boolean.
// For example, a missing "off" reads as false, while "off": null is refused.
Read<bool> bool_or(const Json* value, bool fallback, std::string_view name) {
    if (!value) return fallback;
    if (!value->is_boolean()) return refused(std::string(name) + ": not a boolean");
    return value->get<bool>();
}

// Only an absent member becomes empty text; a present null still goes to required_text and is
// refused as "not a text".
Read<std::string> text_or_empty(const Json* value, std::string_view name) {
    if (!value) return std::string();
    return required_text(value, name);
}

// Parsed strictly, so a member given twice is refused here, before record_fields sees the value.
Read<Json> parse_line(std::string_view line) {
    auto parsed = korimel::json::parse_strict(line);
    if (!parsed) return refused(parsed.error());
    return std::move(*parsed);
}

ordered_json optional_json(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Members in declared order: an array such as ["blender","Blender"] fills id and name and leaves
// the other slots absent, so they get their defaults.
Read<ListedApp> read_listed_app(const Json& value) {
    auto fields = KO_TRY(record_fields(value, {"id", "name", "vendor", "installs", "chosen", "searched", "off"}));
    const auto& v = fields.values;
    ListedApp app;
    app.id = KO_TRY(required_text(v[0], "id"));
    auto name = text_or_empty(v[1], "name");
    auto vendor = text_or_empty(v[2], "vendor");
    // Both failures give one message, so the error does not tell which of the two members was
    // wrong.
    if (!name || !vendor) return refused("name or vendor: not a text");
    app.name = *name;
    app.vendor = *vendor;
    // An absent installs member leaves the list empty, but null is refused because it is not an
    // array; one bad install refuses the whole application.
    if (v[3]) {
        if (!v[3]->is_array()) return refused("installs: not a list");
        for (const auto& entry : *v[3]) {
            app.installs.push_back(KO_TRY(read_app_install(entry)));
        }
    }
    app.chosen = KO_TRY(optional_text(v[4]));
    if (v[5]) {
        auto searched = optional_texts(v[5]);
        // optional_texts accepts null as an empty optional, and the second test refuses that case
        // here, so an absent "searched" gives an empty list but "searched": null is refused.
        if (!searched || !*searched) return refused("searched: not a list of texts");
        app.searched = std::move(**searched);
    }
    app.off = KO_TRY(bool_or(v[6], false, "off"));
    return app;
}

}  // namespace

// Every name gets a slot that starts as null. An array maps position i to name i: with three
// names, a two-element array leaves slot 2 null and a four-element array is refused. An object is
// looked up by name, so unknown members are ignored.
Read<RecordFields> record_fields(const nlohmann::json& value, std::initializer_list<std::string_view> names) {
    RecordFields fields;
    fields.values.assign(names.size(), nullptr);
    if (value.is_array()) {
        if (value.size() > names.size()) return refused("too many members");
        for (std::size_t i = 0; i < value.size(); ++i) fields.values[i] = &value[i];
        return fields;
    }
    if (!value.is_object()) return refused("neither object nor array");
    std::size_t i = 0;
    for (auto name : names) {
        auto it = value.find(std::string(name));
        if (it != value.end()) fields.values[i] = &*it;
        ++i;
    }
    return fields;
}

// Absent and null both give an empty optional; only a string gives a value.
Read<std::optional<std::string>> optional_text(const nlohmann::json* value) {
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return refused("not a text");
    return std::optional<std::string>(value->get<std::string>());
}

Read<std::string> required_text(const nlohmann::json* value, std::string_view name) {
    if (!value) return refused(std::string("missing ") + std::string(name));
    if (!value->is_string()) return refused(std::string(name) + ": not a text");
    return value->get<std::string>();
}

// One non-string entry refuses the whole list, rather than skipping that entry.
Read<std::optional<std::vector<std::string>>> optional_texts(const nlohmann::json* value) {
    if (!value || value->is_null()) return std::optional<std::vector<std::string>>();
    if (!value->is_array()) return refused("not a list");
    std::vector<std::string> out;
    for (const auto& entry : *value) {
        if (!entry.is_string()) return refused("not a list of texts");
        out.push_back(entry.get<std::string>());
    }
    return std::optional<std::vector<std::string>>(std::move(out));
}

// All five members are read before any error is returned. "supported" defaults to true when
// absent.
Read<AppInstall> read_app_install(const nlohmann::json& value) {
    auto fields = KO_TRY(record_fields(value, {"version", "executable", "location", "source", "supported"}));
    const auto& v = fields.values;
    auto version = optional_text(v[0]);
    auto executable = required_text(v[1], "executable");
    auto location = required_text(v[2], "location");
    auto source = required_text(v[3], "source");
    auto supported = bool_or(v[4], true, "supported");
    // Returns the first failure in declared order, from version to supported, so a record with
    // several bad members reports the earliest one.
    for (const std::string* error : {version ? nullptr : &version.error(), executable ? nullptr : &executable.error(),
                                     location ? nullptr : &location.error(), source ? nullptr : &source.error(),
                                     supported ? nullptr : &supported.error()})
        if (error) return refused(*error);
    return AppInstall{*version, *executable, *location, *source, *supported};
}

// The line must hold {"apps": [...]} or the array form [[...]]. An empty apps list gives an empty
// vector, and any bad entry refuses the whole listing.
Read<std::vector<ListedApp>> parse_apps_listing(std::string_view line) {
    auto value = KO_TRY(parse_line(line));
    auto fields = KO_TRY(record_fields(value, {"apps"}));
    const Json* apps = fields.values[0];
    if (!apps) return refused("missing apps");
    if (!apps->is_array()) return refused("apps: not a list");
    std::vector<ListedApp> out;
    for (const auto& entry : *apps) {
        out.push_back(KO_TRY(read_listed_app(entry)));
    }
    return out;
}

Read<AppCheck> parse_app_check(std::string_view line) {
    auto value = KO_TRY(parse_line(line));
    auto fields = KO_TRY(record_fields(value, {"ok", "id", "install", "reason"}));
    const auto& v = fields.values;
    // bool_or would turn a missing "ok" into false, so absence is refused here first.
    if (!v[0]) return refused("missing ok");
    auto ok = bool_or(v[0], false, "ok");
    auto id = required_text(v[1], "id");
    auto reason = optional_text(v[3]);
    if (!ok || !id || !reason) return refused("ok, id or reason of the wrong kind");
    AppCheck check{*ok, *id, std::nullopt, *reason};
    // An install that is absent or null leaves install empty; any other value must read as a full
    // install.
    if (v[2] && !v[2]->is_null()) {
        check.install = KO_TRY(read_app_install(*v[2]));
    }
    return check;
}

nlohmann::ordered_json write_app_install(const AppInstall& install) {
    ordered_json out = ordered_json::object();
    out["version"] = optional_json(install.version);
    out["executable"] = install.executable;
    out["location"] = install.location;
    out["source"] = install.source;
    out["supported"] = install.supported;
    return out;
}

// The page sees "enabled" rather than the helper's "off"; "searched" is always written as an
// array, empty when nothing was searched.
nlohmann::ordered_json write_helper_app(const HelperApp& app) {
    ordered_json out = ordered_json::object();
    out["id"] = app.id;
    out["name"] = app.name;
    out["vendor"] = app.vendor;
    out["installs"] = ordered_json::array();
    for (const auto& install : app.installs) out["installs"].push_back(write_app_install(install));
    out["chosen"] = optional_json(app.chosen);
    out["searched"] = app.searched;
    out["enabled"] = app.enabled;
    return out;
}

nlohmann::ordered_json write_apps_report(const AppsReport& report) {
    ordered_json out = ordered_json::object();
    out["apps"] = ordered_json::array();
    for (const auto& app : report.apps) out["apps"].push_back(write_helper_app(app));
    // Any origin other than helper or catalog is written as "catalog_pending".
    out["origin"] = report.origin == AppsOrigin::helper    ? "helper"
                    : report.origin == AppsOrigin::catalog ? "catalog"
                                                           : "catalog_pending";
    return out;
}

nlohmann::ordered_json write_app_check(const AppCheck& check) {
    ordered_json out = ordered_json::object();
    out["ok"] = check.ok;
    out["id"] = check.id;
    out["install"] = check.install ? write_app_install(*check.install) : ordered_json(nullptr);
    out["reason"] = optional_json(check.reason);
    return out;
}

AppCheck unreadable_check(std::string_view id) { return AppCheck{false, std::string(id), std::nullopt, "unreadable"}; }

// Walks from the path up through its parents. "/Applications/Blender.app/Contents/MacOS/Blender"
// gives "/Applications/Blender.app"; "/opt/blender/blender" has no bundle and gives
// "/opt/blender". The bare name "blender" has an empty parent, so the path itself is returned.
std::string app_bundle_location(std::string_view path) {
    const std::filesystem::path given{std::string(path)};
    for (auto p = given; !p.empty(); p = p.parent_path()) {
        const std::string name = p.filename().string();
        const auto dot = name.rfind('.');
        // The requirement dot > 0 keeps a name such as ".app" from counting as a bundle.
        if (dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "app") return p.string();
        // The root is its own parent, so without this break the loop would never end on an
        // absolute path.
        if (p == p.parent_path()) break;
    }
    const auto folder = given.parent_path();
    return folder.empty() ? std::string(path) : folder.string();
}

}  // namespace korimel

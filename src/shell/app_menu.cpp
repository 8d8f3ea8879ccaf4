/*
 * Turns a page's JSON description of an application menu or a pop-up menu into typed items,
 * checking each member's type and byte length against fixed bounds and returning the first problem
 * as text. Role items are matched by name in a fixed role table that also gives each role's
 * default accelerator and text. Action accelerators are converted by gtk_accelerator at parse
 * time, which rewrites names such as "CmdOrCtrl+Shift+N" into GTK's form. Any error rejects the
 * whole menu; nothing partial is returned.
 */
#include "shell/app_menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace korimel::shell {

namespace {

struct RoleInfo {
    std::string_view name;
    MenuRole role;
    std::string_view accelerator;
    std::string_view text;
};

// One entry per role: the name a page writes, the enum value, the accelerator in GTK's form (empty
// for none) and the default text. info dereferences its find result unchecked, so every MenuRole
// must appear here.
constexpr std::array<RoleInfo, 11> kRoles{{
    {"quit", MenuRole::quit, "<Primary>q", "Quit"},
    {"close_window", MenuRole::close_window, "<Primary>w", "Close Window"},
    {"undo", MenuRole::undo, "<Primary>z", "Undo"},
    {"redo", MenuRole::redo, "<Primary><Shift>z", "Redo"},
    {"cut", MenuRole::cut, "<Primary>x", "Cut"},
    {"copy", MenuRole::copy, "<Primary>c", "Copy"},
    {"paste", MenuRole::paste, "<Primary>v", "Paste"},
    {"select_all", MenuRole::select_all, "<Primary>a", "Select All"},
    {"minimize", MenuRole::minimize, "<Primary>m", "Minimize"},
    {"maximize", MenuRole::maximize, "", "Maximize"},
    {"fullscreen", MenuRole::fullscreen, "F11", "Fullscreen"},
}};

const RoleInfo& info(MenuRole role) { return *std::ranges::find(kRoles, role, &RoleInfo::role); }

// A menu the artist reads: bounded, so that a faulty page cannot build one without end.
constexpr std::size_t kMaxMenus = 16, kMaxItems = 64, kMaxText = 200;

// An absent optional member yields "", the same as an empty one. A present member must be a string
// of at most kMaxText bytes, counted in bytes rather than characters.
std::expected<std::string, std::string> member_text(const nlohmann::json& object, std::string_view key, bool required) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) return std::unexpected(fmt::format("`{}` is missing", key));
        return std::string();
    }
    if (!it->is_string()) return std::unexpected(fmt::format("`{}` must be a string", key));
    auto value = it->get<std::string>();
    if (value.size() > kMaxText) return std::unexpected(fmt::format("`{}` is longer than {} bytes", key, kMaxText));
    return value;
}

std::expected<MenuItem, std::string> parse_item(const nlohmann::json& item) {
    if (!item.is_object()) return std::unexpected("an item must be an object");
    // Any "separator" key makes the item a separator, whatever its value or other members. "role"
    // is checked next, so an item with both "role" and "id" is read as a role item and its id is
    // ignored.
    if (item.contains("separator")) return MenuSeparator{};
    if (item.contains("role")) {
        auto name = member_text(item, "role", true);
        if (!name) return std::unexpected(name.error());
        auto found = std::ranges::find(kRoles, *name, &RoleInfo::name);
        if (found == kRoles.end()) return std::unexpected(fmt::format("unknown role `{}`", *name));
        auto text = member_text(item, "text", false);
        if (!text) return std::unexpected(text.error());
        return MenuRoleItem{found->role, std::move(*text)};
    }
    auto id = member_text(item, "id", true);
    if (!id) return std::unexpected(id.error());
    auto text = member_text(item, "text", true);
    if (!text) return std::unexpected(text.error());
    auto accelerator = member_text(item, "accelerator", false);
    if (!accelerator) return std::unexpected(accelerator.error());
    // An empty or absent accelerator means none; a malformed one fails the whole menu rather than
    // just this item.
    std::string gtk;
    if (!accelerator->empty()) {
        auto converted = gtk_accelerator(*accelerator);
        if (!converted) return std::unexpected(converted.error());
        gtk = std::move(*converted);
    }
    return MenuAction{std::move(*id), std::move(*text), std::move(gtk)};
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::expected<AppMenu, std::string> parse_app_menu(const nlohmann::json& description) {
    // The first failing menu or item ends the parse, and every reason gets the same prefix.
    auto fail = [](std::string why) { return std::unexpected("invalid menu: " + std::move(why)); };
    if (!description.is_object() || !description.contains("menus") || !description["menus"].is_array())
        return fail("expected { menus: [...] }");
    const auto& menus = description["menus"];
    // Sizes are checked before any element is read, so an oversized array is refused at once: at
    // most 16 menus of 64 items each.
    if (menus.size() > kMaxMenus) return fail(fmt::format("more than {} menus", kMaxMenus));
    AppMenu out;
    for (const auto& menu : menus) {
        if (!menu.is_object()) return fail("a menu must be an object");
        auto text = member_text(menu, "text", true);
        if (!text) return fail(text.error());
        auto items = menu.find("items");
        if (items == menu.end() || !items->is_array()) return fail(fmt::format("menu `{}` has no items", *text));
        if (items->size() > kMaxItems) return fail(fmt::format("menu `{}` has more than {} items", *text, kMaxItems));
        Submenu submenu{std::move(*text), {}};
        for (const auto& item : *items) {
            auto parsed = parse_item(item);
            if (!parsed) return fail(parsed.error());
            submenu.items.push_back(std::move(*parsed));
        }
        out.push_back(std::move(submenu));
    }
    return out;
}

std::expected<PopupMenu, std::string> parse_popup_menu(const nlohmann::json& items) {
    auto fail = [](std::string why) { return std::unexpected("invalid pop-up menu: " + std::move(why)); };
    // Unlike the application menu, a pop-up needs at least one item, and each action needs a
    // non-empty id, because the empty id marks a separator.
    if (!items.is_array() || items.empty()) return fail("expected a list of items");
    if (items.size() > kMaxItems) return fail(fmt::format("more than {} items", kMaxItems));
    PopupMenu out;
    for (const auto& item : items) {
        if (!item.is_object()) return fail("an item must be an object");
        if (item.contains("separator")) {
            // A default PopupItem (empty id and text, enabled true) is how a separator is
            // represented.
            out.push_back({});
            continue;
        }
        auto id = member_text(item, "id", true);
        if (!id) return fail(id.error());
        if (id->empty()) return fail("`id` is empty");
        auto text = member_text(item, "text", true);
        if (!text) return fail(text.error());
        auto enabled = item.find("enabled");
        if (enabled != item.end() && !enabled->is_boolean()) return fail("`enabled` must be a boolean");
        // An absent "enabled" counts as true.
        out.push_back({std::move(*id), std::move(*text), enabled == item.end() || enabled->get<bool>()});
    }
    return out;
}

std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator) {
    static constexpr std::pair<std::string_view, std::string_view> kModifiers[] = {
        {"cmdorctrl", "<Primary>"}, {"commandorcontrol", "<Primary>"},
        {"ctrl", "<Control>"},      {"control", "<Control>"},
        {"shift", "<Shift>"},       {"alt", "<Alt>"},
        {"option", "<Alt>"},        {"super", "<Super>"},
    };
    static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
        {",", "comma"},
        {".", "period"},
        {"/", "slash"},
        {";", "semicolon"},
        {"=", "equal"},
        {"-", "minus"},
        {"[", "bracketleft"},
        {"]", "bracketright"},
        {"\\", "backslash"},
        {"`", "grave"},
        {"'", "apostrophe"},
        {"+", "plus"},
        {"escape", "Escape"},
        {"enter", "Return"},
        {"space", "space"},
        {"tab", "Tab"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
    };
    std::string out;
    std::string_view rest = accelerator;
    for (;;) {
        // Searching from index 1 keeps a leading "+" inside its segment. For "Ctrl++" the first
        // "+" found is at index 4, "ctrl" becomes <Control>, rest becomes "+", and the key maps to
        // "plus".
        auto plus = rest.find('+', 1);  // "+" alone (or last) is the key itself
        if (plus == std::string_view::npos) break;
        auto name = lower(rest.substr(0, plus));
        auto found = std::ranges::find(kModifiers, name, [](const auto& m) { return m.first; });
        // Each segment before the last separator must be a modifier, compared case-insensitively;
        // modifiers are appended in the order written and repeats are not merged.
        if (found == std::end(kModifiers)) return std::unexpected(fmt::format("unknown modifier in `{}`", accelerator));
        out += found->second;
        rest.remove_prefix(plus + 1);
    }
    // Reached for empty input or a trailing separator: "Ctrl+" leaves rest empty after the
    // modifier.
    if (rest.empty()) return std::unexpected(fmt::format("no key in `{}`", accelerator));
    auto key = lower(rest);
    // Named keys are tried first, then a single letter or digit kept lower-case, then "f" plus
    // digits. So "CmdOrCtrl+Shift+N" gives "<Primary><Shift>n" and "f11" gives "F11".
    if (auto found = std::ranges::find(kKeys, key, [](const auto& k) { return k.first; }); found != std::end(kKeys))
        return out + std::string(found->second);
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return out + key;
    if (key.size() >= 2 && key[0] == 'f' && std::all_of(key.begin() + 1, key.end(), ::isdigit))
        return out + "F" + key.substr(1);
    return std::unexpected(fmt::format("unknown key in `{}`", accelerator));
}

// Both go through info, so the role must be one listed in kRoles.
std::string_view role_accelerator(MenuRole role) { return info(role).accelerator; }
std::string_view role_text(MenuRole role) { return info(role).text; }

}  // namespace korimel::shell

// The application menu a page describes: menus of actions (reported back to the page by id),
// separators and the desktop's own items (roles). On Linux it opens from a button of the page's
// title bar, and its accelerators work wherever the main window has the keyboard.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korimel::shell {

// The desktop's own items: what they do is the shell's, their text may be the page's.
enum class MenuRole { quit, close_window, undo, redo, cut, copy, paste, select_all, minimize, maximize, fullscreen };

struct MenuAction {
    std::string id;
    std::string text;
    std::string accelerator;  // GTK's form ("<Primary>n"), or empty
};
struct MenuSeparator {};
struct MenuRoleItem {
    MenuRole role;
    std::string text;
};
using MenuItem = std::variant<MenuAction, MenuSeparator, MenuRoleItem>;

struct Submenu {
    std::string text;
    std::vector<MenuItem> items;
};
using AppMenu = std::vector<Submenu>;

// Reads `{ "menus": [{ "text", "items": [{ "id", "text", "accelerator"? } | { "separator": true }
// | { "role", "text"? }] }] }`; refuses anything else with the reason.
std::expected<AppMenu, std::string> parse_app_menu(const nlohmann::json& description);

// A pop-up menu a page opens at a point of itself (a link's menu): the chosen item's id is the
// answer of the call that opened it.
struct PopupItem {
    std::string id;  // empty for a separator
    std::string text;
    bool enabled = true;
};
using PopupMenu = std::vector<PopupItem>;

// Reads `[{ "id", "text", "enabled"? } | { "separator": true }]`; refuses anything else with the
// reason.
std::expected<PopupMenu, std::string> parse_popup_menu(const nlohmann::json& items);

// "CmdOrCtrl+Shift+N", "CommandOrControl+,", "Alt+F4", "F11" in GTK's accelerator form.
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator);

// The role's accelerator in GTK's form ("" for none) and its text when the page gives none.
std::string_view role_accelerator(MenuRole role);
std::string_view role_text(MenuRole role);

}  // namespace korimel::shell

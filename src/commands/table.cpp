// The one command table: the dispatcher, the typed description and the pages' bindings all
// come from it. Each area declares its rows in its own file; the table registers them in the
// order of kRegistrationOrder, which the description and the pages' bindings follow entry for
// entry, so a new command adds its row to its area and its name here. An entry whose body
// reaches the application state says so in needs_state; the dispatcher answers its absence, so
// the body never does.
#include <fmt/format.h>

#include <stdexcept>
#include <unordered_map>

#include "commands/areas.hpp"

namespace korimel::commands {

namespace {

constexpr std::string_view kRegistrationOrder[] = {
    "greet",
    "load_preferences",
    "save_preferences",
    "send_native_notification",
    "save_emergency_data",
    "load_emergency_data",
    "cleanup_old_recovery_files",
    "show_quick_pane",
    "dismiss_quick_pane",
    "toggle_quick_pane",
    "get_default_quick_pane_shortcut",
    "update_quick_pane_shortcut",
    "connection_info",
    "auth_restore",
    "auth_login",
    "auth_register",
    "auth_verify_email",
    "auth_resend_verification",
    "auth_logout",
    "api_request",
    "api_stream_run_events",
    "api_cancel_stream",
    "device_ensure",
    "workspace_list",
    "workspace_pick",
    "workspace_create",
    "workspace_select",
    "workspace_remove",
    "workspace_set_policy",
    "workspace_set_scripts",
    "workspace_set_assets",
    "asset_preview",
    "executor_start",
    "executor_stop",
    "executor_status",
    "executor_logs",
    "executor_resolve_approval",
    "artifact_info",
    "artifact_open",
    "artifact_reveal",
    "artifact_read",
    "link_open_web",
    "attachment_pick",
    "attachment_import_drop",
    "attachment_import_bytes",
    "attachment_paste_clipboard",
    "attachment_list",
    "attachment_remove",
    "attachment_thumbnail",
    "attachment_open",
    "attachment_prepare",
    "attachment_cancel",
    "apps_list",
    "apps_locate",
    "apps_choose",
    "apps_set_enabled",
    "apps_test",
    "apps_test_cancel",
    "app_icon",
    "apps_helper_build",
    "app_reveal",
    "apps_open_log_folder",
    "setup_status",
    "setup_mark_seen",
    "setup_set_approval_default",
    "setup_pick_projects_root",
    "update_info",
    "update_status",
    "update_snapshot",
    "update_download",
    "update_install",
    "app_quit",
    "legal_open",
    // Linux only: the page's own clipboard refuses a write that no gesture carried, as a
    // menu choice's does not; it comes after the shared surface so every other entry keeps
    // its place.
    "clipboard_copy_text",
};

}  // namespace

std::span<const std::string_view> registration_order() { return kRegistrationOrder; }

std::expected<std::vector<CommandSpec>, std::string> register_in_order(std::vector<std::vector<CommandSpec>> areas,
                                                                       std::span<const std::string_view> order) {
    std::unordered_map<std::string_view, std::size_t> place;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (!place.emplace(order[i], i).second) return std::unexpected(fmt::format("{} is listed twice", order[i]));
    std::vector<std::optional<CommandSpec>> slots(order.size());
    for (auto& area : areas)
        for (auto& row : area) {
            auto it = place.find(row.name);
            if (it == place.end()) return std::unexpected(fmt::format("{} has no place in the order", row.name));
            auto& slot = slots[it->second];
            if (slot) return std::unexpected(fmt::format("{} has two rows", row.name));
            slot = std::move(row);
        }
    std::vector<CommandSpec> table;
    table.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) return std::unexpected(fmt::format("{} has no row", order[i]));
        table.push_back(std::move(*slots[i]));
    }
    return table;
}

std::vector<std::vector<CommandSpec>> area_rows() {
    return {
        shell_commands(),      preferences_commands(), notifications_commands(), recovery_commands(),
        quick_pane_commands(), auth_commands(),        api_commands(),           workspaces_commands(),
        executor_commands(),   artifacts_commands(),   attachments_commands(),   apps_commands(),
        updates_commands(),
    };
}

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = [] {
        auto ordered = register_in_order(area_rows(), registration_order());
        // A fault of this file or an area's rows, met by the first test that reaches the table.
        if (!ordered) throw std::logic_error("command table: " + ordered.error());
        return std::move(*ordered);
    }();
    return table;
}

}  // namespace korimel::commands

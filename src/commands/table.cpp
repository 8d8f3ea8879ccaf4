// The one command table: the dispatcher, the typed description and the pages' bindings all
// come from it. Registration order is the order the pages' bindings follow.
#include "commands/command.hpp"
#include "commands/handlers.hpp"

namespace korimel::commands {

namespace {
std::string doc(std::initializer_list<const char*> lines) { return doc_lines(lines); }

std::vector<CommandSpec> build_table() {
    using namespace handlers;
    std::vector<CommandSpec> table;
    table.reserve(73);
    table.push_back({"greet", false, {{"name", t::text()}}, ResultForm::success_or_error, t::text(), ErrorForm::text,
                     doc({"Simple greeting command for demonstration purposes."}), &greet, nullptr});
    table.push_back({"load_preferences", true, {}, ResultForm::success_or_error, t::named("AppPreferences"), ErrorForm::text,
                     doc({"Loads user preferences from disk.", "Returns default preferences if the file doesn't exist."}), nullptr, &load_preferences});
    table.push_back({"save_preferences", true, {{"preferences", t::named("AppPreferences")}}, ResultForm::success_or_error, t::nothing(), ErrorForm::text,
                     doc({"Saves user preferences to disk.", "Uses atomic write (temp file + rename) to prevent corruption."}), nullptr, &save_preferences});
    table.push_back({"send_native_notification", true, {{"title", t::text()}, {"body", t::nullable(t::text())}}, ResultForm::success_or_error, t::nothing(), ErrorForm::text,
                     doc({"Sends a native system notification.", "On mobile platforms, returns an error as notifications are not yet supported."}), nullptr, &send_native_notification});
    table.push_back({"save_emergency_data", true, {{"filename", t::text()}, {"data", t::any()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::recovery,
                     doc({"Saves emergency data to a JSON file for later recovery.", "Validates filename and enforces a 10MB size limit."}), nullptr, &save_emergency_data});
    table.push_back({"load_emergency_data", true, {{"filename", t::text()}}, ResultForm::success_or_error, t::any(), ErrorForm::recovery,
                     doc({"Loads emergency data from a previously saved JSON file.", "Returns FileNotFound if the file doesn't exist."}), nullptr, &load_emergency_data});
    table.push_back({"cleanup_old_recovery_files", true, {}, ResultForm::success_or_error, t::u32(), ErrorForm::recovery,
                     doc({"Removes recovery files older than 7 days.", "Returns the count of removed files."}), nullptr, &cleanup_old_recovery_files});
    table.push_back({"show_quick_pane", false, {}, ResultForm::success_or_error, t::nothing(), ErrorForm::text,
                     doc({"Shows the quick pane window and makes it the key window (for keyboard input)."}), &show_quick_pane, nullptr});
    table.push_back({"dismiss_quick_pane", false, {}, ResultForm::success_or_error, t::nothing(), ErrorForm::text,
                     doc({"Dismisses the quick pane window.", "On macOS, resigns key window status before hiding to avoid activating main window."}), &dismiss_quick_pane, nullptr});
    table.push_back({"toggle_quick_pane", false, {}, ResultForm::success_or_error, t::nothing(), ErrorForm::text,
                     doc({"Toggles the quick pane window visibility."}), &toggle_quick_pane, nullptr});
    table.push_back({"get_default_quick_pane_shortcut", false, {}, ResultForm::plain_value, t::text(), ErrorForm::none,
                     doc({"Returns the default shortcut constant for frontend use."}), &get_default_quick_pane_shortcut, nullptr});
    table.push_back({"update_quick_pane_shortcut", false, {{"shortcut", t::nullable(t::text())}}, ResultForm::success_or_error, t::nothing(), ErrorForm::text,
                     doc({"Updates the global shortcut for the quick pane.", "Pass None to reset to default."}), &update_quick_pane_shortcut, nullptr});
    table.push_back({"connection_info", false, {}, ResultForm::plain_value, t::named("ConnectionInfo"), ErrorForm::none,
                     {}, &connection_info, nullptr});
    table.push_back({"auth_restore", true, {}, ResultForm::success_or_error, t::nullable(t::named("Account")), ErrorForm::korimel,
                     {}, nullptr, &auth_restore});
    table.push_back({"auth_login", true, {{"email", t::text()}, {"password", t::text()}}, ResultForm::success_or_error, t::named("Account"), ErrorForm::korimel,
                     {}, nullptr, &auth_login});
    table.push_back({"auth_register", true, {{"email", t::text()}, {"password", t::text()}}, ResultForm::success_or_error, t::text(), ErrorForm::korimel,
                     {}, nullptr, &auth_register});
    table.push_back({"auth_verify_email", true, {{"registration_id", t::text()}, {"code", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     {}, nullptr, &auth_verify_email});
    table.push_back({"auth_resend_verification", true, {{"registration_id", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     {}, nullptr, &auth_resend_verification});
    table.push_back({"auth_logout", true, {}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     {}, nullptr, &auth_logout});
    table.push_back({"api_request", true, {{"method", t::text()}, {"path", t::text()}, {"body", t::nullable(t::any())}}, ResultForm::success_or_error, t::any(), ErrorForm::korimel,
                     doc({"Authenticated JSON request on behalf of the webview, limited to the", "allowlisted account and `/v1` resource routes."}), nullptr, &api_request});
    table.push_back({"api_stream_run_events", true, {{"stream_id", t::text()}, {"run_id", t::text()}, {"last_event_id", t::nullable(t::text())}, {"channel", t::channel(t::named("SseFrame"))}}, ResultForm::success_or_error, t::named("StreamEnd"), ErrorForm::korimel,
                     doc({"Stream a run's events until the server closes the stream, the connection", "drops, or `api_cancel_stream` is called."}), nullptr, &api_stream_run_events, &api_stream_run_events_received});
    table.push_back({"api_cancel_stream", false, {{"stream_id", t::text()}}, ResultForm::none, nullptr, ErrorForm::none,
                     {}, &api_cancel_stream, nullptr});
    table.push_back({"device_ensure", true, {{"name", t::text()}}, ResultForm::success_or_error, t::named("LocalDevice"), ErrorForm::korimel,
                     doc({"Register this computer once per account; later calls reuse the stored device."}), nullptr, &device_ensure});
    table.push_back({"workspace_list", true, {}, ResultForm::success_or_error, t::named("WorkspaceList"), ErrorForm::korimel,
                     {}, nullptr, &workspace_list});
    table.push_back({"workspace_pick", true, {}, ResultForm::success_or_error, t::nullable(t::named("Workspace")), ErrorForm::korimel,
                     doc({"Choose a project folder with the native dialog and make it the active workspace.", "`Ok(None)` when the dialog was cancelled."}), nullptr, &workspace_pick});
    table.push_back({"workspace_create", true, {{"name", t::text()}}, ResultForm::success_or_error, t::named("Workspace"), ErrorForm::korimel,
                     doc({"Create a new project folder for a session in `Documents/Korimel` and make", "it the active workspace. Used when the artist doesn't choose a folder."}), nullptr, &workspace_create});
    table.push_back({"workspace_select", true, {{"id", t::text()}}, ResultForm::success_or_error, t::named("Workspace"), ErrorForm::korimel,
                     {}, nullptr, &workspace_select});
    table.push_back({"workspace_remove", true, {{"id", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     {}, nullptr, &workspace_remove});
    table.push_back({"workspace_set_policy", true, {{"id", t::text()}, {"policy", t::named("ApprovalPolicy")}}, ResultForm::success_or_error, t::named("Workspace"), ErrorForm::korimel,
                     {}, nullptr, &workspace_set_policy});
    table.push_back({"workspace_set_scripts", true, {{"id", t::text()}, {"scripts", t::boolean()}}, ResultForm::success_or_error, t::named("Workspace"), ErrorForm::korimel,
                     doc({"Whether Korimel may run Python it writes inside the DCCs for this folder.", "Takes effect when the executor next starts."}), nullptr, &workspace_set_scripts});
    table.push_back({"workspace_set_assets", true, {{"id", t::text()}, {"assets", t::named("AssetLibraries")}}, ResultForm::success_or_error, t::named("Workspace"), ErrorForm::korimel,
                     doc({"Whether Korimel may bring in ready-made assets from the free libraries for", "this folder. Sent with each message, so it applies from the next one."}), nullptr, &workspace_set_assets});
    table.push_back({"asset_preview", true, {{"asset_id", t::text()}}, ResultForm::success_or_error, t::named("AssetPreview"), ErrorForm::korimel,
                     doc({"The preview of a library asset (`polyhaven:wooden_barrels_01`) through", "`GET /v1/assets/{id}/preview`. The webview names the asset, never a path,", "and gets back only a PNG, JPEG or WebP image of at most 8 MB."}), nullptr, &asset_preview});
    table.push_back({"executor_start", true, {{"device_name", t::text()}}, ResultForm::success_or_error, t::named("ExecutorSnapshot"), ErrorForm::korimel,
                     doc({"Start (or restart) the local executor for the active workspace."}), nullptr, &executor_start});
    table.push_back({"executor_stop", true, {}, ResultForm::success_or_error, t::named("ExecutorSnapshot"), ErrorForm::korimel,
                     {}, nullptr, &executor_stop});
    table.push_back({"executor_status", false, {}, ResultForm::plain_value, t::named("ExecutorSnapshot"), ErrorForm::none,
                     {}, &executor_status, nullptr});
    table.push_back({"executor_logs", false, {}, ResultForm::plain_value, t::list(t::named("LogLine")), ErrorForm::none,
                     {}, &executor_logs, nullptr});
    table.push_back({"executor_resolve_approval", true, {{"request_id", t::text()}, {"approved", t::boolean()}, {"for_session", t::boolean()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Approve or decline a scene change the local executor is holding. `for_session`", "also allows the chat session's later scene changes, saved across restarts."}), nullptr, &executor_resolve_approval});
    table.push_back({"artifact_info", true, {{"target", t::text()}}, ResultForm::success_or_error, t::named("ArtifactInfo"), ErrorForm::korimel,
                     doc({"What a chat link or preview points at: whether it exists and may be opened."}), nullptr, &artifact_info});
    table.push_back({"artifact_open", true, {{"target", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Open a project file in its default application (Blender, Maya, an image viewer...)."}), nullptr, &artifact_open});
    table.push_back({"artifact_reveal", true, {{"target", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Show a project file in Finder or Explorer."}), nullptr, &artifact_reveal});
    table.push_back({"artifact_read", true, {{"target", t::text()}}, ResultForm::success_or_error, t::text(), ErrorForm::korimel,
                     doc({"A preview file (GLB or image) as base64, for the preview panel."}), nullptr, &artifact_read});
    table.push_back({"link_open_web", false, {{"url", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Open a web link from chat in the default browser. Only http, https and mailto."}), &link_open_web, nullptr});
    table.push_back({"attachment_pick", true, {{"workspace_id", t::text()}, {"session_id", t::text()}}, ResultForm::success_or_error, t::named("AttachmentImport"), ErrorForm::korimel,
                     doc({"Choose files to attach with the native dialog. Empty when cancelled."}), nullptr, &attachment_pick});
    table.push_back({"attachment_import_drop", true, {{"drop_id", t::text()}, {"workspace_id", t::text()}, {"session_id", t::text()}}, ResultForm::success_or_error, t::named("AttachmentImport"), ErrorForm::korimel,
                     doc({"Attach the files of a drop the native side captured on the main window."}), nullptr, &attachment_import_drop});
    table.push_back({"attachment_import_bytes", true, {{"workspace_id", t::text()}, {"session_id", t::text()}, {"name", t::text()}, {"data_base64", t::text()}}, ResultForm::success_or_error, t::named("LocalAttachment"), ErrorForm::korimel,
                     doc({"Attach a pasted image (PNG, JPEG or WebP, base64)."}), nullptr, &attachment_import_bytes});
    table.push_back({"attachment_paste_clipboard", true, {{"workspace_id", t::text()}, {"session_id", t::text()}}, ResultForm::success_or_error, t::named("ClipboardPaste"), ErrorForm::korimel,
                     doc({"Attach the files or image on the system clipboard. Called only when the user", "pastes; the paths stay on the native side."}), nullptr, &attachment_paste_clipboard});
    table.push_back({"attachment_list", true, {{"workspace_id", t::text()}, {"session_id", t::text()}}, ResultForm::success_or_error, t::list(t::named("LocalAttachment")), ErrorForm::korimel,
                     {}, nullptr, &attachment_list});
    table.push_back({"attachment_remove", true, {{"workspace_id", t::text()}, {"id", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Remove an attachment that was not sent; its copy goes once nothing uses it."}), nullptr, &attachment_remove});
    table.push_back({"attachment_thumbnail", true, {{"workspace_id", t::text()}, {"id", t::text()}}, ResultForm::success_or_error, t::text(), ErrorForm::korimel,
                     doc({"The attachment's thumbnail (JPEG, base64), once prepared."}), nullptr, &attachment_thumbnail});
    table.push_back({"attachment_open", true, {{"workspace_id", t::text()}, {"id", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Open the attached file (its stored copy) in the default application."}), nullptr, &attachment_open});
    table.push_back({"attachment_prepare", true, {{"workspace_id", t::text()}, {"id", t::text()}}, ResultForm::success_or_error, t::named("AttachmentPrepared"), ErrorForm::korimel,
                     doc({"Read metadata and make a thumbnail with the executor's media engine.", "Runs in the background; `attachment_cancel` stops it."}), nullptr, &attachment_prepare});
    table.push_back({"attachment_cancel", false, {{"id", t::text()}}, ResultForm::none, nullptr, ErrorForm::none,
                     doc({"Stop preparing an attachment."}), &attachment_cancel, nullptr});
    table.push_back({"apps_list", true, {}, ResultForm::success_or_error, t::named("AppsReport"), ErrorForm::korimel,
                     doc({"Every supported app, found or not: a new scan by the helper, or the", "running executor's catalog when the helper is too old to scan."}), nullptr, &apps_list});
    table.push_back({"apps_locate", true, {{"id", t::text()}}, ResultForm::success_or_error, t::nullable(t::named("AppCheck")), ErrorForm::korimel,
                     doc({"\"Locate…\": a native dialog, then the helper checks the place. Saved when", "it is that app, and an app that was turned off is turned back on; `None` when cancelled."}), nullptr, &apps_locate});
    table.push_back({"apps_choose", true, {{"id", t::text()}, {"executable", t::nullable(t::text())}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Use one of the installs the last scan found; `None` lets Korimel pick the newest."}), nullptr, &apps_choose});
    table.push_back({"apps_set_enabled", true, {{"id", t::text()}, {"enabled", t::boolean()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Turn an app on or off on this computer. Nothing in the app itself changes."}), nullptr, &apps_set_enabled});
    table.push_back({"apps_test", true, {{"id", t::text()}, {"on_stage", t::channel(t::text())}}, ResultForm::success_or_error, t::named("AppTestResult"), ErrorForm::korimel,
                     doc({"Open the app in the background, make a small scene and check it. Stages", "arrive on `on_stage`; `apps_test_cancel` stops it and the app: with the", "line `stop` on stdin when the helper lists `apps.test`, by ending its", "process tree otherwise or when it does not stop in time."}), nullptr, &apps_test});
    table.push_back({"apps_test_cancel", false, {{"id", t::text()}}, ResultForm::none, nullptr, ErrorForm::none,
                     {}, &apps_test_cancel, nullptr});
    table.push_back({"app_icon", true, {{"location", t::text()}}, ResultForm::success_or_error, t::nullable(t::text()), ErrorForm::korimel,
                     doc({"The installed app's own icon (`data:` URL) for a location the last scan", "reported; `None` when none can be read. Kept for the window's lifetime."}), nullptr, &app_icon});
    table.push_back({"apps_helper_build", true, {}, ResultForm::success_or_error, t::named("HelperBuild"), ErrorForm::korimel,
                     doc({"The helper's build, for Troubleshooting."}), nullptr, &apps_helper_build});
    table.push_back({"app_reveal", false, {{"location", t::text()}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Show an install the last scan reported in Finder or Explorer."}), &app_reveal, nullptr});
    table.push_back({"apps_open_log_folder", false, {}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Show the folder with Korimel's logs in Finder or Explorer."}), &apps_open_log_folder, nullptr});
    table.push_back({"setup_status", true, {}, ResultForm::success_or_error, t::named("SetupStatus"), ErrorForm::korimel,
                     {}, nullptr, &setup_status});
    table.push_back({"setup_mark_seen", true, {{"what", t::named("SetupSeen")}}, ResultForm::success_or_error, t::named("SetupStatus"), ErrorForm::korimel,
                     {}, nullptr, &setup_mark_seen});
    table.push_back({"setup_set_approval_default", true, {{"policy", t::named("ApprovalPolicy")}}, ResultForm::success_or_error, t::named("SetupStatus"), ErrorForm::korimel,
                     doc({"The approval policy new project folders start with, for this account."}), nullptr, &setup_set_approval_default});
    table.push_back({"setup_pick_projects_root", true, {}, ResultForm::success_or_error, t::nullable(t::named("SetupStatus")), ErrorForm::korimel,
                     doc({"A native folder dialog for where projects are saved; `None` when cancelled.", "Per computer, like the apps' locations."}), nullptr, &setup_pick_projects_root});
    table.push_back({"update_info", false, {}, ResultForm::plain_value, t::named("UpdaterInfo"), ErrorForm::none,
                     doc({"Whether this build updates itself, and its version and platform."}), &update_info, nullptr});
    table.push_back({"update_status", true, {}, ResultForm::success_or_error, t::any(), ErrorForm::korimel,
                     doc({"`GET /v1/app/status` for this build: whether an update exists and", "whether it is required. Public: it works signed out."}), nullptr, &update_status});
    table.push_back({"update_snapshot", false, {}, ResultForm::plain_value, t::named("UpdatePhase"), ErrorForm::none,
                     doc({"Where the download stands, for a webview that has just loaded."}), &update_snapshot, nullptr});
    table.push_back({"update_download", false, {}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Download and verify the update in the background. Progress arrives as", "`UPDATE_EVENT`. Does nothing while a download is under way or done."}), &update_download, nullptr});
    table.push_back({"update_install", true, {}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Install the downloaded update and restart. On Windows the installer", "closes the app itself and starts it again when it is done."}), nullptr, &update_install});
    table.push_back({"app_quit", false, {}, ResultForm::none, nullptr, ErrorForm::none,
                     doc({"Quit the app: the way out of a required update that cannot be installed."}), &app_quit, nullptr});
    table.push_back({"legal_open", false, {{"document", t::named("LegalDocument")}}, ResultForm::success_or_error, t::nothing(), ErrorForm::korimel,
                     doc({"Open one of the bundled legal texts in the default text viewer."}), &legal_open, nullptr});
    return table;
}
}  // namespace

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

}  // namespace korimel::commands

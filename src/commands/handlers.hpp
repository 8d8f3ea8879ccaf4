// Command bodies, one function per command, defined in the file of their area
// (src/commands/<area>.cpp). The table in table.cpp refers to each by name.
#pragma once

#include "commands/command.hpp"

namespace korimel::commands::handlers {

// shell.cpp
Answer greet(Context& ctx, const Args& args);
// Synchronous handlers take Context& and const Args& and return an Answer at once. Asynchronous
// ones take both by value and return asio::awaitable<Answer>, so their arguments outlive the
// caller's frame across suspensions.
Answer connection_info(Context& ctx, const Args& args);
// Grouping here follows the defining file, not the table. link_open_web is declared among shell's
// handlers, yet kRegistrationOrder places it after artifact_read, and app_quit and legal_open come
// near the end.
Answer link_open_web(Context& ctx, const Args& args);
Answer apps_open_log_folder(Context& ctx, const Args& args);
Answer app_quit(Context& ctx, const Args& args);
Answer legal_open(Context& ctx, const Args& args);

// preferences.cpp
asio::awaitable<Answer> load_preferences(Context ctx, Args args);
// Like load_preferences, this is asynchronous although its body awaits nothing; it yields its
// Answer through co_return.
asio::awaitable<Answer> save_preferences(Context ctx, Args args);

// notifications.cpp
asio::awaitable<Answer> send_native_notification(Context ctx, Args args);

// recovery.cpp
asio::awaitable<Answer> save_emergency_data(Context ctx, Args args);
// Every recovery handler is asynchronous and answers failures in the recovery error form its rows
// declare.
asio::awaitable<Answer> load_emergency_data(Context ctx, Args args);
asio::awaitable<Answer> cleanup_old_recovery_files(Context ctx, Args args);

// quick_pane.cpp
Answer show_quick_pane(Context& ctx, const Args& args);
// All quick-pane handlers are synchronous; each returns its Answer directly from the platform
// call.
Answer dismiss_quick_pane(Context& ctx, const Args& args);
Answer toggle_quick_pane(Context& ctx, const Args& args);
Answer get_default_quick_pane_shortcut(Context& ctx, const Args& args);
Answer update_quick_pane_shortcut(Context& ctx, const Args& args);

// auth.cpp
asio::awaitable<Answer> auth_restore(Context ctx, Args args);
asio::awaitable<Answer> auth_login(Context ctx, Args args);
asio::awaitable<Answer> auth_register(Context ctx, Args args);
asio::awaitable<Answer> auth_verify_email(Context ctx, Args args);
asio::awaitable<Answer> auth_resend_verification(Context ctx, Args args);
asio::awaitable<Answer> auth_logout(Context ctx, Args args);
// Declared with the auth handlers, but registered after api_cancel_stream in kRegistrationOrder.
asio::awaitable<Answer> device_ensure(Context ctx, Args args);

// api.cpp
asio::awaitable<Answer> api_request(Context ctx, Args args);
asio::awaitable<Answer> api_stream_run_events(Context ctx, Args args);
// Unlike every other declaration here, this returns a std::shared_ptr<void> rather than an Answer.
std::shared_ptr<void> api_stream_run_events_received(Context& ctx, const Args& args);
// A synchronous handler among asynchronous ones; it answers without suspending.
Answer api_cancel_stream(Context& ctx, const Args& args);
// Declared with api.cpp's handlers, but registered after workspace_set_assets.
asio::awaitable<Answer> asset_preview(Context ctx, Args args);

// workspaces.cpp
asio::awaitable<Answer> workspace_list(Context ctx, Args args);
asio::awaitable<Answer> workspace_pick(Context ctx, Args args);
asio::awaitable<Answer> workspace_create(Context ctx, Args args);
asio::awaitable<Answer> workspace_select(Context ctx, Args args);
asio::awaitable<Answer> workspace_remove(Context ctx, Args args);
asio::awaitable<Answer> workspace_set_policy(Context ctx, Args args);
asio::awaitable<Answer> workspace_set_scripts(Context ctx, Args args);
asio::awaitable<Answer> workspace_set_assets(Context ctx, Args args);
asio::awaitable<Answer> setup_status(Context ctx, Args args);
asio::awaitable<Answer> setup_mark_seen(Context ctx, Args args);
asio::awaitable<Answer> setup_set_approval_default(Context ctx, Args args);
asio::awaitable<Answer> setup_pick_projects_root(Context ctx, Args args);

// executor.cpp
asio::awaitable<Answer> executor_start(Context ctx, Args args);
// Asynchronous, because the body awaits stop_executor before reading the snapshot.
asio::awaitable<Answer> executor_stop(Context ctx, Args args);
// executor_status and executor_logs are synchronous; they read the executor's current state
// directly.
Answer executor_status(Context& ctx, const Args& args);
Answer executor_logs(Context& ctx, const Args& args);
asio::awaitable<Answer> executor_resolve_approval(Context ctx, Args args);

// artifacts.cpp
asio::awaitable<Answer> artifact_info(Context ctx, Args args);
asio::awaitable<Answer> artifact_open(Context ctx, Args args);
asio::awaitable<Answer> artifact_reveal(Context ctx, Args args);
asio::awaitable<Answer> artifact_read(Context ctx, Args args);

// attachments.cpp
asio::awaitable<Answer> attachment_pick(Context ctx, Args args);
asio::awaitable<Answer> attachment_import_drop(Context ctx, Args args);
asio::awaitable<Answer> attachment_import_bytes(Context ctx, Args args);
asio::awaitable<Answer> attachment_paste_clipboard(Context ctx, Args args);
asio::awaitable<Answer> attachment_list(Context ctx, Args args);
asio::awaitable<Answer> attachment_remove(Context ctx, Args args);
asio::awaitable<Answer> attachment_thumbnail(Context ctx, Args args);
asio::awaitable<Answer> attachment_open(Context ctx, Args args);
asio::awaitable<Answer> attachment_prepare(Context ctx, Args args);
// The only synchronous handler among the attachment commands.
Answer attachment_cancel(Context& ctx, const Args& args);

// apps.cpp
asio::awaitable<Answer> apps_list(Context ctx, Args args);
asio::awaitable<Answer> apps_locate(Context ctx, Args args);
asio::awaitable<Answer> apps_choose(Context ctx, Args args);
asio::awaitable<Answer> apps_set_enabled(Context ctx, Args args);
asio::awaitable<Answer> apps_test(Context ctx, Args args);
// Synchronous, while apps_test itself is asynchronous.
Answer apps_test_cancel(Context& ctx, const Args& args);
asio::awaitable<Answer> app_icon(Context ctx, Args args);
asio::awaitable<Answer> apps_helper_build(Context ctx, Args args);
// Synchronous, like apps_open_log_folder, which shell.cpp defines.
Answer app_reveal(Context& ctx, const Args& args);

// updates.cpp
Answer update_info(Context& ctx, const Args& args);
asio::awaitable<Answer> update_status(Context ctx, Args args);
Answer update_snapshot(Context& ctx, const Args& args);
Answer update_download(Context& ctx, const Args& args);
// update_info, update_snapshot and update_download are synchronous; update_status and
// update_install are asynchronous.
asio::awaitable<Answer> update_install(Context ctx, Args args);

}  // namespace korimel::commands::handlers

// Written by korimel-gen-bindings from the native command table (`ninja -C build bindings`).
// Do not edit: the native tests fail when this file differs from what the table gives.

import { Channel, invoke } from "./lib/bridge";

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

export const commandBindings = {
  /**
   * Simple greeting command for demonstration purposes.
   */
  async greet(name: string): Promise<Result<string, string>> {
    try {
      return { status: "ok", data: (await invoke("greet", { name })) as string };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /**
   * Loads user preferences from disk.
   * Returns default preferences if the file doesn't exist.
   */
  async loadPreferences(): Promise<Result<AppPreferences, string>> {
    try {
      return { status: "ok", data: (await invoke("load_preferences")) as AppPreferences };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /**
   * Saves user preferences to disk.
   * Uses atomic write (temp file + rename) to prevent corruption.
   */
  async savePreferences(preferences: AppPreferences): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: (await invoke("save_preferences", { preferences })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /**
   * Sends a native system notification.
   * On mobile platforms, returns an error as notifications are not yet supported.
   */
  async sendNativeNotification(title: string, body: string | null): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: (await invoke("send_native_notification", { title, body })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /**
   * Saves emergency data to a JSON file for later recovery.
   * Validates filename and enforces a 10MB size limit.
   */
  async saveEmergencyData(filename: string, data: JsonValue): Promise<Result<null, RecoveryError>> {
    try {
      return { status: "ok", data: (await invoke("save_emergency_data", { filename, data })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as RecoveryError };
    }
  },
  /**
   * Loads emergency data from a previously saved JSON file.
   * Returns FileNotFound if the file doesn't exist.
   */
  async loadEmergencyData(filename: string): Promise<Result<JsonValue, RecoveryError>> {
    try {
      return { status: "ok", data: (await invoke("load_emergency_data", { filename })) as JsonValue };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as RecoveryError };
    }
  },
  /**
   * Removes recovery files older than 7 days.
   * Returns the count of removed files.
   */
  async cleanupOldRecoveryFiles(): Promise<Result<number, RecoveryError>> {
    try {
      return { status: "ok", data: (await invoke("cleanup_old_recovery_files")) as number };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as RecoveryError };
    }
  },
  /**
   * Shows the quick pane window and makes it the key window (for keyboard input).
   */
  async showQuickPane(): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: (await invoke("show_quick_pane")) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /**
   * Dismisses the quick pane window.
   * On macOS, resigns key window status before hiding to avoid activating main window.
   */
  async dismissQuickPane(): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: (await invoke("dismiss_quick_pane")) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /**
   * Toggles the quick pane window visibility.
   */
  async toggleQuickPane(): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: (await invoke("toggle_quick_pane")) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  /**
   * Returns the default shortcut constant for frontend use.
   */
  async getDefaultQuickPaneShortcut(): Promise<string> {
    return (await invoke("get_default_quick_pane_shortcut")) as string;
  },
  /**
   * Updates the global shortcut for the quick pane.
   * Pass None to reset to default.
   */
  async updateQuickPaneShortcut(shortcut: string | null): Promise<Result<null, string>> {
    try {
      return { status: "ok", data: (await invoke("update_quick_pane_shortcut", { shortcut })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as string };
    }
  },
  async connectionInfo(): Promise<ConnectionInfo> {
    return (await invoke("connection_info")) as ConnectionInfo;
  },
  async authRestore(): Promise<Result<Account | null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("auth_restore")) as Account | null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async authLogin(email: string, password: string): Promise<Result<Account, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("auth_login", { email, password })) as Account };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async authRegister(email: string, password: string): Promise<Result<string, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("auth_register", { email, password })) as string };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async authVerifyEmail(registrationId: string, code: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("auth_verify_email", { registrationId, code })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async authResendVerification(registrationId: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("auth_resend_verification", { registrationId })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async authLogout(): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("auth_logout")) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Authenticated JSON request on behalf of the webview, limited to the
   * allowlisted account and `/v1` resource routes.
   */
  async apiRequest(method: string, path: string, body: JsonValue | null): Promise<Result<JsonValue, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("api_request", { method, path, body })) as JsonValue };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Stream a run's events until the server closes the stream, the connection
   * drops, or `api_cancel_stream` is called.
   */
  async apiStreamRunEvents(streamId: string, runId: string, lastEventId: string | null, channel: Channel<SseFrame>): Promise<Result<StreamEnd, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("api_stream_run_events", { streamId, runId, lastEventId, channel })) as StreamEnd };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async apiCancelStream(streamId: string): Promise<void> {
    await invoke("api_cancel_stream", { streamId });
  },
  /**
   * Register this computer once per account; later calls reuse the stored device.
   */
  async deviceEnsure(name: string): Promise<Result<LocalDevice, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("device_ensure", { name })) as LocalDevice };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async workspaceList(): Promise<Result<WorkspaceList, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("workspace_list")) as WorkspaceList };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Choose a project folder with the native dialog and make it the active workspace.
   * `Ok(None)` when the dialog was cancelled.
   */
  async workspacePick(): Promise<Result<Workspace | null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("workspace_pick")) as Workspace | null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Create a new project folder for a session in `Documents/Korimel` and make
   * it the active workspace. Used when the artist doesn't choose a folder.
   */
  async workspaceCreate(name: string): Promise<Result<Workspace, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("workspace_create", { name })) as Workspace };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async workspaceSelect(id: string): Promise<Result<Workspace, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("workspace_select", { id })) as Workspace };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async workspaceRemove(id: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("workspace_remove", { id })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async workspaceSetPolicy(id: string, policy: ApprovalPolicy): Promise<Result<Workspace, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("workspace_set_policy", { id, policy })) as Workspace };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Whether Korimel may run Python it writes inside the DCCs for this folder.
   * Takes effect when the executor next starts.
   */
  async workspaceSetScripts(id: string, scripts: boolean): Promise<Result<Workspace, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("workspace_set_scripts", { id, scripts })) as Workspace };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Whether Korimel may bring in ready-made assets from the free libraries for
   * this folder. Sent with each message, so it applies from the next one.
   */
  async workspaceSetAssets(id: string, assets: AssetLibraries): Promise<Result<Workspace, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("workspace_set_assets", { id, assets })) as Workspace };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * The preview of a library asset (`polyhaven:wooden_barrels_01`) through
   * `GET /v1/assets/{id}/preview`. The webview names the asset, never a path,
   * and gets back only a PNG, JPEG or WebP image of at most 8 MB.
   */
  async assetPreview(assetId: string): Promise<Result<AssetPreview, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("asset_preview", { assetId })) as AssetPreview };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Start (or restart) the local executor for the active workspace.
   */
  async executorStart(deviceName: string): Promise<Result<ExecutorSnapshot, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("executor_start", { deviceName })) as ExecutorSnapshot };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async executorStop(): Promise<Result<ExecutorSnapshot, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("executor_stop")) as ExecutorSnapshot };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async executorStatus(): Promise<ExecutorSnapshot> {
    return (await invoke("executor_status")) as ExecutorSnapshot;
  },
  async executorLogs(): Promise<LogLine[]> {
    return (await invoke("executor_logs")) as LogLine[];
  },
  /**
   * Approve or decline a scene change the local executor is holding. `for_session`
   * also allows the chat session's later scene changes, saved across restarts.
   */
  async executorResolveApproval(requestId: string, approved: boolean, forSession: boolean): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("executor_resolve_approval", { requestId, approved, forSession })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * What a chat link or preview points at: whether it exists and may be opened.
   */
  async artifactInfo(target: string): Promise<Result<ArtifactInfo, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("artifact_info", { target })) as ArtifactInfo };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Open a project file in its default application (Blender, Maya, an image viewer...).
   */
  async artifactOpen(target: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("artifact_open", { target })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Show a project file in Finder or Explorer.
   */
  async artifactReveal(target: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("artifact_reveal", { target })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * A preview file (GLB or image) as base64, for the preview panel.
   */
  async artifactRead(target: string): Promise<Result<string, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("artifact_read", { target })) as string };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Open a web link from chat in the default browser. Only http, https and mailto.
   */
  async linkOpenWeb(url: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("link_open_web", { url })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Choose files to attach with the native dialog. Empty when cancelled.
   */
  async attachmentPick(workspaceId: string, sessionId: string): Promise<Result<AttachmentImport, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_pick", { workspaceId, sessionId })) as AttachmentImport };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Attach the files of a drop the native side captured on the main window.
   */
  async attachmentImportDrop(dropId: string, workspaceId: string, sessionId: string): Promise<Result<AttachmentImport, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_import_drop", { dropId, workspaceId, sessionId })) as AttachmentImport };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Attach a pasted image (PNG, JPEG or WebP, base64).
   */
  async attachmentImportBytes(workspaceId: string, sessionId: string, name: string, dataBase64: string): Promise<Result<LocalAttachment, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_import_bytes", { workspaceId, sessionId, name, dataBase64 })) as LocalAttachment };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Attach the files or image on the system clipboard. Called only when the user
   * pastes; the paths stay on the native side.
   */
  async attachmentPasteClipboard(workspaceId: string, sessionId: string): Promise<Result<ClipboardPaste, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_paste_clipboard", { workspaceId, sessionId })) as ClipboardPaste };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async attachmentList(workspaceId: string, sessionId: string): Promise<Result<LocalAttachment[], KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_list", { workspaceId, sessionId })) as LocalAttachment[] };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Remove an attachment that was not sent; its copy goes once nothing uses it.
   */
  async attachmentRemove(workspaceId: string, id: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_remove", { workspaceId, id })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * The attachment's thumbnail (JPEG, base64), once prepared.
   */
  async attachmentThumbnail(workspaceId: string, id: string): Promise<Result<string, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_thumbnail", { workspaceId, id })) as string };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Open the attached file (its stored copy) in the default application.
   */
  async attachmentOpen(workspaceId: string, id: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_open", { workspaceId, id })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Read metadata and make a thumbnail with the executor's media engine.
   * Runs in the background; `attachment_cancel` stops it.
   */
  async attachmentPrepare(workspaceId: string, id: string): Promise<Result<AttachmentPrepared, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("attachment_prepare", { workspaceId, id })) as AttachmentPrepared };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Stop preparing an attachment.
   */
  async attachmentCancel(id: string): Promise<void> {
    await invoke("attachment_cancel", { id });
  },
  /**
   * Every supported app, found or not: a new scan by the helper, or the
   * running executor's catalog when the helper is too old to scan.
   */
  async appsList(): Promise<Result<AppsReport, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("apps_list")) as AppsReport };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * "Locate…": a native dialog, then the helper checks the place. Saved when
   * it is that app, and an app that was turned off is turned back on; `None` when cancelled.
   */
  async appsLocate(id: string): Promise<Result<AppCheck | null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("apps_locate", { id })) as AppCheck | null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Use one of the installs the last scan found; `None` lets Korimel pick the newest.
   */
  async appsChoose(id: string, executable: string | null): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("apps_choose", { id, executable })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Turn an app on or off on this computer. Nothing in the app itself changes.
   */
  async appsSetEnabled(id: string, enabled: boolean): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("apps_set_enabled", { id, enabled })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Open the app in the background, make a small scene and check it. Stages
   * arrive on `on_stage`; `apps_test_cancel` stops it and the app: with the
   * line `stop` on stdin when the helper lists `apps.test`, by ending its
   * process tree otherwise or when it does not stop in time.
   */
  async appsTest(id: string, onStage: Channel<string>): Promise<Result<AppTestResult, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("apps_test", { id, onStage })) as AppTestResult };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async appsTestCancel(id: string): Promise<void> {
    await invoke("apps_test_cancel", { id });
  },
  /**
   * The installed app's own icon (`data:` URL) for a location the last scan
   * reported; `None` when none can be read. Kept for the window's lifetime.
   */
  async appIcon(location: string): Promise<Result<string | null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("app_icon", { location })) as string | null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * The helper's build, for Troubleshooting.
   */
  async appsHelperBuild(): Promise<Result<HelperBuild, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("apps_helper_build")) as HelperBuild };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Show an install the last scan reported in Finder or Explorer.
   */
  async appReveal(location: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("app_reveal", { location })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Show the folder with Korimel's logs in Finder or Explorer.
   */
  async appsOpenLogFolder(): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("apps_open_log_folder")) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async setupStatus(): Promise<Result<SetupStatus, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("setup_status")) as SetupStatus };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  async setupMarkSeen(what: SetupSeen): Promise<Result<SetupStatus, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("setup_mark_seen", { what })) as SetupStatus };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * The approval policy new project folders start with, for this account.
   */
  async setupSetApprovalDefault(policy: ApprovalPolicy): Promise<Result<SetupStatus, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("setup_set_approval_default", { policy })) as SetupStatus };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * A native folder dialog for where projects are saved; `None` when cancelled.
   * Per computer, like the apps' locations.
   */
  async setupPickProjectsRoot(): Promise<Result<SetupStatus | null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("setup_pick_projects_root")) as SetupStatus | null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Whether this build updates itself, and its version and platform.
   */
  async updateInfo(): Promise<UpdaterInfo> {
    return (await invoke("update_info")) as UpdaterInfo;
  },
  /**
   * `GET /v1/app/status` for this build: whether an update exists and
   * whether it is required. Public: it works signed out.
   */
  async updateStatus(): Promise<Result<JsonValue, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("update_status")) as JsonValue };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Where the download stands, for a webview that has just loaded.
   */
  async updateSnapshot(): Promise<UpdatePhase> {
    return (await invoke("update_snapshot")) as UpdatePhase;
  },
  /**
   * Download and verify the update in the background. Progress arrives as
   * `UPDATE_EVENT`. Does nothing while a download is under way or done.
   */
  async updateDownload(): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("update_download")) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Install the downloaded update and restart. On Windows the installer
   * closes the app itself and starts it again when it is done.
   */
  async updateInstall(): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("update_install")) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Quit the app: the way out of a required update that cannot be installed.
   */
  async appQuit(): Promise<void> {
    await invoke("app_quit");
  },
  /**
   * Open one of the bundled legal texts in the default text viewer.
   */
  async legalOpen(document: LegalDocument): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("legal_open", { document })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
  /**
   * Put plain text (a file's path) on the system clipboard.
   */
  async clipboardCopyText(text: string): Promise<Result<null, KorimelError>> {
    try {
      return { status: "ok", data: (await invoke("clipboard_copy_text", { text })) as null };
    } catch (e) {
      if (e instanceof Error) throw e;
      return { status: "error", error: e as KorimelError };
    }
  },
};

/**
 * The applications Korimel works in, in their order.
 */
export const SUPPORTED_APPS = [
  { id: "maya", name: "Maya", vendor: "Autodesk" },
  { id: "blender", name: "Blender", vendor: "Blender Foundation" },
  { id: "houdini", name: "Houdini", vendor: "SideFX" },
  { id: "nuke", name: "Nuke", vendor: "Foundry" },
  { id: "unreal", name: "Unreal Engine", vendor: "Epic Games" },
] as const;

/**
 * Application preferences that persist to disk.
 * Only contains settings that should be saved between sessions.
 */
export type AppPreferences = {
  theme: string;
  /**
   * Global shortcut for quick pane (e.g., "CommandOrControl+Shift+.")
   * If None, uses the default shortcut
   */
  quick_pane_shortcut: string | null;
  /**
   * User's preferred language (e.g., "en", "es", "de")
   * If None, uses system locale detection
   */
  language: string | null;
  /**
   * A native notification when a run finishes or needs approval while the
   * window is not focused. On unless the artist turns it off.
   */
  run_notifications?: boolean;
};

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key in string]: JsonValue };

/**
 * Error types for recovery operations (typed for frontend matching)
 */
export type RecoveryError =
  /**
   * File does not exist (expected case, not a failure)
   */
  | { type: "FileNotFound" }
  /**
   * Filename validation failed
   */
  | { type: "ValidationError"; message: string }
  /**
   * Data exceeds size limit
   */
  | { type: "DataTooLarge"; max_bytes: number }
  /**
   * File system read/write error
   */
  | { type: "IoError"; message: string }
  /**
   * JSON serialization/deserialization error
   */
  | { type: "ParseError"; message: string };

export type ConnectionInfo = {
  api_url: string;
  /**
   * The web portal, where plans and payments are managed.
   */
  portal_url: string;
  /**
   * Development build: a local `korimel-api` checkout can supply the executor.
   */
  development: boolean;
};

export type Account = {
  id: string;
  email: string;
  role: string;
};

export type KorimelError = {
  kind: ErrorKind;
  message: string;
  status: number | null;
  /**
   * API error code (e.g. `CONFLICT`) when the server supplied one.
   */
  code: string | null;
  details: string[];
};

export type ErrorKind =
  /**
   * The API could not be reached (offline, DNS, refused, timeout).
   */
  | "network"
  /**
   * Wrong credentials or an unverified email.
   */
  | "unauthorized"
  /**
   * The stored session can no longer be renewed. Sign in again.
   */
  | "session_expired"
  | "not_found"
  | "conflict"
  | "validation"
  | "rate_limited"
  /**
   * Any other non-success HTTP status.
   */
  | "http"
  /**
   * OS credential storage failed.
   */
  | "storage"
  /**
   * Local executor or workspace problem.
   */
  | "executor"
  | "internal";

export type SseFrame = {
  /**
   * Persisted event ID (the API uses a monotonically increasing integer).
   */
  id: string | null;
  event: string;
  data: string;
};

export type StreamEnd =
  /**
   * The server closed the stream (normally after `run_finished`).
   */
  | "closed"
  /**
   * No data within the idle timeout.
   */
  | "idle"
  /**
   * The connection dropped.
   */
  | "interrupted"
  | "cancelled";

export type LocalDevice = {
  id: string;
  name: string;
  /**
   * True when this call created the device.
   */
  registered_now: boolean;
};

export type WorkspaceList = {
  workspaces: Workspace[];
  active_id: string | null;
  application_paths: { [key in string]: string };
};

export type Workspace = {
  id: string;
  path: string;
  name: string;
  /**
   * Account that owns the workspace binding.
   */
  user_id: string;
  /**
   * Unix milliseconds.
   */
  last_used_at: number;
  approval_policy: ApprovalPolicy;
  /**
   * Korimel may run Python it writes inside the DCCs for this folder. Each
   * script still passes the approval policy above. On unless switched off.
   */
  scripts?: boolean;
  /**
   * Ready-made assets from the free libraries; Ask unless changed.
   */
  assets?: AssetLibraries;
  /**
   * Computed on read: the directory still exists.
   */
  available?: boolean;
};

export type ApprovalPolicy =
  /**
   * Scene-changing operations wait for the artist on this computer.
   */
  | "ask"
  /**
   * Scene-changing operations run without a prompt in this workspace.
   */
  | "allow";

/**
 * Whether Korimel may bring in ready-made assets from the free (CC0)
 * libraries for this folder. Sent as `assets` with every message; the API
 * treats a message without it as `never`.
 */
export type AssetLibraries =
  /**
   * The first search of a request waits for the artist's answer.
   */
  | "ask"
  /**
   * Search without asking.
   */
  | "always"
  /**
   * The agent gets no library tools.
   */
  | "never";

/**
 * A library asset's preview image, read through the API.
 */
export type AssetPreview = {
  /**
   * `image/png`, `image/jpeg` or `image/webp`, from the bytes themselves.
   */
  media_type: string;
  /**
   * Base64, for a `data:` URL: the webview shows no remote images.
   */
  data: string;
};

export type ExecutorSnapshot = {
  state: ExecutorState;
  workspace_id: string | null;
  device_id: string | null;
  runtime: RuntimeInfo | null;
  catalog_digest: string | null;
  declared_operations: number;
  advertised_operations: number;
  applications: ApplicationStatus[];
  /**
   * Applications advertised on the live connection.
   */
  connected_applications: string[];
  last_error: ExecutorIssue | null;
  last_disconnect: string | null;
  pending_approvals: PendingApproval[];
  recent_requests: LocalRequest[];
  restarts: number;
  started_at_ms: number | null;
  connected_at_ms: number | null;
};

export type ExecutorState =
  | "stopped"
  | "starting"
  | "loading_catalog"
  | "connecting"
  | "connected"
  | "reconnecting"
  | "stopping"
  | "error";

export type RuntimeInfo = {
  kind: RuntimeKind;
  location: string;
};

export type RuntimeKind =
  /**
   * Python executor from a `korimel-api/local_runtime` checkout (development).
   */
  | "dev_checkout"
  /**
   * Verified helper bundled with the app.
   */
  | "bundled";

export type ApplicationStatus = {
  name: string;
  /**
   * `INSTALLED`, `UNAVAILABLE` or `OFF` (turned off by the artist), as the
   * executor detected it. Any other value reads as not usable.
   */
  status: string;
  version: string | null;
  executable: string | null;
  guidance: string;
  /**
   * Catalog declarations for this application.
   */
  declared: number;
  /**
   * Operations this workstation can execute right now.
   */
  available: number;
  /**
   * Declarations with no compatible isolated route.
   */
  unsupported: number;
};

export type ExecutorIssue = {
  code: string;
  message: string;
};

export type PendingApproval = {
  request_id: string;
  operation: string;
  application: string | null;
  description: string;
  /**
   * Short JSON preview of the request arguments.
   */
  arguments: string;
  /**
   * Exact registered script sources this request would run, read on this workstation.
   */
  scripts?: ApprovalScript[];
  expires_at_ms: number;
};

export type ApprovalScript = {
  script_id: string;
  host?: string | null;
  sha256?: string | null;
  source?: string | null;
  truncated?: boolean;
  error?: string | null;
};

export type LocalRequest = {
  request_id: string;
  operation: string;
  started_at_ms: number;
  finished_at_ms: number | null;
  error_code: string | null;
};

export type LogLine = {
  at_ms: number;
  stream: string;
  text: string;
};

export type ArtifactInfo = {
  /**
   * The resolved absolute path, or the parsed path when it does not exist.
   */
  path: string;
  name: string;
  /**
   * Lowercase extension without the dot.
   */
  extension: string;
  exists: boolean;
  /**
   * Inside a project folder with an allowed extension: open and reveal work.
   */
  allowed: boolean;
  bytes: number | null;
  /**
   * Unix milliseconds.
   */
  modified_ms: number | null;
};

export type AttachmentImport = {
  attachments: LocalAttachment[];
  /**
   * One line per file that could not be attached, with the reason.
   */
  failures: string[];
};

/**
 * An attachment as the composer and chat history show it.
 */
export type LocalAttachment = {
  id: string;
  session_id: string;
  name: string;
  extension: string;
  kind: string;
  media_type: string;
  bytes: number;
  sha256: string;
  /**
   * Copied into the project folder (`true`) or referenced in place.
   */
  copied: boolean;
  state: AttachmentState;
  has_thumbnail: boolean;
  created_ms: number;
};

export type AttachmentState =
  /**
   * Stored and unchanged.
   */
  | "ready"
  /**
   * A referenced original or the stored copy is gone.
   */
  | "missing"
  /**
   * A referenced original was modified after it was attached.
   */
  | "changed";

/**
 * What a paste attached: `files` (copied in Finder or Explorer), `image`
 * (screenshot or copied image data) or `none` (nothing attachable).
 */
export type ClipboardPaste = {
  kind: string;
  attachments: LocalAttachment[];
  failures: string[];
};

export type AttachmentPrepared = {
  id: string;
  /**
   * `ready`, `failed` or `cancelled`.
   */
  status: string;
  message: string | null;
  /**
   * Format details from the media engine (dimensions, duration, pages...).
   */
  meta: JsonValue | null;
};

export type AppsReport = {
  apps: HelperApp[];
  origin: AppsOrigin;
};

export type HelperApp = {
  id: string;
  name: string;
  vendor: string;
  /**
   * Newest first.
   */
  installs: AppInstall[];
  /**
   * The executable the artist chose, echoed back.
   */
  chosen: string | null;
  /**
   * Where the helper looked, home written as `~`.
   */
  searched: string[];
  /**
   * False when the artist turned the app off on this computer.
   */
  enabled: boolean;
};

export type AppInstall = {
  version: string | null;
  /**
   * The program the helper starts.
   */
  executable: string;
  /**
   * What a person recognises and what carries the icon: the `.app` bundle
   * on macOS, the program or its folder on Windows.
   */
  location: string;
  /**
   * `standard`, `path` or `chosen`.
   */
  source: string;
  /**
   * False for a release older than Korimel can use.
   */
  supported?: boolean;
};

export type AppsOrigin =
  /**
   * The helper's own `apps` command answered.
   */
  | "helper"
  /**
   * An older helper: read from the running executor's `catalog` event.
   */
  | "catalog"
  /**
   * An older helper whose catalog has not arrived yet.
   */
  | "catalog_pending";

/**
 * The answer to "Locate…": the place the artist picked, resolved and checked.
 */
export type AppCheck = {
  ok: boolean;
  id: string;
  install?: AppInstall | null;
  /**
   * `not_found`, `not_this_app`, `unsupported_version` or `unreadable`.
   */
  reason?: string | null;
};

export type AppTestResult = {
  ok: boolean;
  id: string;
  version: string | null;
  seconds: number | null;
  /**
   * The made scene as a `data:` URL, when the app gave one.
   */
  preview: string | null;
  /**
   * `app_did_not_start`, `no_licence`, `timed_out`, `failed`, `not_found`,
   * `cancelled`, or `unsupported` from a helper that cannot test.
   */
  reason: string | null;
};

/**
 * The helper's build, from `--version`; all `null` from an older helper.
 */
export type HelperBuild = {
  version?: string | null;
  commit?: string | null;
  catalog_digest?: string | null;
  /**
   * What the helper answers besides connecting: `apps`, `apps.check`,
   * `apps.test`. `null` from a helper too old to say.
   */
  commands?: string[] | null;
};

/**
 * First-run setup and the defaults it sets, per account on this computer.
 */
export type SetupStatus = {
  /**
   * The setup was shown, finished or put off.
   */
  setup_seen: boolean;
  /**
   * The one-time "Executors is now Apps" line was dismissed.
   */
  notice_seen: boolean;
  /**
   * Where new project folders are made.
   */
  projects_root: string;
  /**
   * For new project folders: ask before changing a scene.
   */
  approval_policy: ApprovalPolicy;
};

export type SetupSeen =
  | "setup"
  | "notice";

/**
 * What the webview needs to know about this build.
 */
export type UpdaterInfo = {
  /**
   * False in development and without a public key: say nothing about updates.
   */
  enabled: boolean;
  /**
   * The version the app shell reports, stamped at build time.
   */
  version: string;
  /**
   * `darwin-aarch64`, `windows-x86_64`: the API's platform names.
   */
  platform: string | null;
};

/**
 * Where the download and install stand.
 * Kept on the native side, so a reloaded webview finds it again.
 */
export type UpdatePhase =
  | { phase: "idle" }
  /**
   * Asking the update server what to download.
   */
  | { phase: "checking" }
  /**
   * `downloaded` and `total` in bytes; `total` is null when unknown.
   */
  | { phase: "downloading"; version: string; downloaded: number; total: number | null }
  /**
   * Downloaded and verified: installing restarts the app.
   */
  | { phase: "ready"; version: string }
  | { phase: "installing"; version: string }
  | { phase: "failed"; step: UpdateStep; reason: UpdateFailure };

export type UpdateStep =
  | "download"
  | "install";

/**
 * Why a download or install failed, for a sentence in the artist's language.
 */
export type UpdateFailure =
  /**
   * The update server or the download could not be reached.
   */
  | "network"
  /**
   * The server offers no update for this computer.
   */
  | "unavailable"
  /**
   * The file did not match its signature: it was not installed.
   */
  | "signature"
  /**
   * Replacing the app failed (permissions, disk, a running installer).
   */
  | "install";

export type LegalDocument =
  | "license"
  | "third_party_notices";

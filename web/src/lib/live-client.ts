import type { JsonValue } from "../bindings";
import { fromBase64, toBase64 } from "./base64";
import { Channel, listen } from "./bridge";
import type { KorimelClient, RunSource, WireAttachment } from "./client";
import { commands } from "./commands";
import { parseAccount } from "./contracts/account";
import { parseBillingSummary } from "./contracts/billing";
import { parseDeviceList } from "./contracts/device";
import { attachmentKind, parseAgentModels, parseRun, type MessageAttachment } from "./contracts/run";
import { parseSession, parseSessionList, sessionRequests, type ApiRequest } from "./contracts/session";
import { KorimelApiError, unwrapResult } from "./errors";

const enc = encodeURIComponent;

function api(method: string, path: string, body: JsonValue | null = null): Promise<JsonValue> {
  return commands.apiRequest(method, path, body).then(unwrapResult);
}

const send = (request: ApiRequest) => api(request.method, request.path, request.body);

async function done(result: Promise<Parameters<typeof unwrapResult>[0]>): Promise<void> {
  unwrapResult(await result);
}

// A file of a message just sent, as its timeline holds it: the service numbers it later.
function sentAttachment(wire: WireAttachment): MessageAttachment {
  return {
    id: wire.id,
    name: wire.name,
    kind: attachmentKind(wire.kind),
    mediaType: wire.media_type,
    bytes: wire.bytes,
    sha256: wire.sha256,
    ordinal: null,
    meta: wire.meta,
  };
}

// Run streams that are being followed register their stop here, so signing out and an
// expired session end them all before anything else happens. A stop stays registered: the
// client outlives a sign-out and follows the next account's runs.
const followedStreams = new Set<() => void>();

function followStream(stop: () => void): () => void {
  followedStreams.add(stop);
  return () => followedStreams.delete(stop);
}

function stopAllStreams(): void {
  for (const stop of [...followedStreams]) stop();
}

// `following` keeps each session's timeline and the followers of its active runs.
export function createLiveClient(following: RunSource): KorimelClient {
  followStream(() => following.stopAll());

  return {
    mode: "live",
    async connection() {
      const info = await commands.connectionInfo();
      return { apiUrl: info.api_url, portalUrl: info.portal_url, development: info.development };
    },
    async restoreSession() {
      const account = unwrapResult(await commands.authRestore());
      return account === null ? null : parseAccount(account);
    },
    async signIn(email, password) {
      return parseAccount(unwrapResult(await commands.authLogin(email, password)));
    },
    async register(email, password) {
      return { registrationId: unwrapResult(await commands.authRegister(email, password)) };
    },
    verifyEmail: (registrationId, code) => done(commands.authVerifyEmail(registrationId, code)),
    resendVerification: (registrationId) => done(commands.authResendVerification(registrationId)),
    async signOut() {
      stopAllStreams();
      await done(commands.authLogout());
    },
    onSessionExpired(callback) {
      return listen("korimel://session-expired", () => {
        stopAllStreams();
        callback();
      });
    },

    async listSessions() {
      return parseSessionList(await send(sessionRequests.list()));
    },
    async createSession(input) {
      return parseSession(await send(sessionRequests.create(input, "Untitled session")));
    },
    async renameSession(id, title) {
      return parseSession(await send(sessionRequests.rename(id, title)));
    },
    async deleteSession(id) {
      await send(sessionRequests.remove(id));
      following.stopSession(id);
    },
    getTimeline: (sessionId) => following.getTimeline(sessionId),
    async sendMessage(sessionId, text, options, attachments) {
      const body: Record<string, JsonValue> = { message: text };
      if (options.model) body.model = options.model;
      if (options.reasoning) body.reasoning = options.reasoning;
      if (options.assets) body.assets = options.assets;
      if (attachments.length > 0) body.attachments = attachments as unknown as JsonValue;
      const run = parseRun(await api("POST", `/v1/sessions/${enc(sessionId)}/messages`, body));
      // The message shows and its run streams at once, not when a later history load finds it.
      following.applyEvent(sessionId, {
        type: "run.started",
        runId: run.id,
        userText: text,
        attachments: attachments.map(sentAttachment),
        at: run.createdAt,
      });
      void following.followRun(sessionId, run.id);
      return { runId: run.id };
    },
    async agentModels() {
      return parseAgentModels(await api("GET", "/v1/agent/models"));
    },
    // Whoever started the run (another window, a run begun before this page loaded), the kept
    // timeline knows it is active.
    async cancelRun(sessionId) {
      const runId = following.timeline(sessionId).activeRunId;
      if (!runId) return;
      const run = parseRun(await api("POST", `/v1/runs/${enc(runId)}/cancel`));
      if (run.status !== "running" && following.timeline(sessionId).activeRunId === runId) {
        following.applyEvent(sessionId, {
          type: "run.finished",
          runId,
          status: run.status,
          at: new Date().toISOString(),
        });
      }
    },
    async billingSummary() {
      try {
        return parseBillingSummary(await api("GET", "/v1/billing/summary"));
      } catch (e) {
        if (e instanceof KorimelApiError && e.status === 404) return null;
        throw e;
      }
    },
    async setExtraUsage(enabled) {
      return parseBillingSummary(await api("POST", "/v1/billing/extra-usage", { enabled }));
    },
    async listDevices() {
      return parseDeviceList(await api("GET", "/v1/devices?limit=100"));
    },
    subscribe: (listener) => following.subscribe(listener),

    executor: {
      available: true,
      status: () => commands.executorStatus(),
      logs: () => commands.executorLogs(),
      start: async (deviceName) => unwrapResult(await commands.executorStart(deviceName)),
      stop: async () => unwrapResult(await commands.executorStop()),
      listWorkspaces: async () => unwrapResult(await commands.workspaceList()),
      pickWorkspace: async () => unwrapResult(await commands.workspacePick()),
      createWorkspace: async (name) => unwrapResult(await commands.workspaceCreate(name)),
      selectWorkspace: async (id) => unwrapResult(await commands.workspaceSelect(id)),
      removeWorkspace: (id) => done(commands.workspaceRemove(id)),
      setApprovalPolicy: async (id, policy) => unwrapResult(await commands.workspaceSetPolicy(id, policy)),
      setScripts: async (id, scripts) => unwrapResult(await commands.workspaceSetScripts(id, scripts)),
      setAssets: async (id, assets) => unwrapResult(await commands.workspaceSetAssets(id, assets)),
      resolveApproval: (requestId, approved, forSession = false) =>
        done(commands.executorResolveApproval(requestId, approved, forSession)),
      onStatus: (callback) => listen("korimel://executor-status", (e) => callback(e.payload as never)),
    },
    library: {
      async answer(sessionId, runId, requestId, decision) {
        // Sent once: the question waits for the artist, not for the connection, so a failed
        // answer is the artist's to give again.
        try {
          await done(
            commands.apiRequest("POST", `/v1/runs/${enc(runId)}/assets-permission`, {
              request_id: requestId,
              decision,
            }),
          );
        } catch (error) {
          // The question is gone (the run ended, or another window answered it).
          if (error instanceof KorimelApiError && (error.status === 404 || error.status === 409)) {
            following.applyEvent(sessionId, { type: "assets.answered", runId, requestId, decision: "ended" });
          }
          throw error;
        }
        following.applyEvent(sessionId, { type: "assets.answered", runId, requestId, decision });
      },
      async preview(assetId) {
        const preview = unwrapResult(await commands.assetPreview(assetId));
        return `data:${preview.media_type};base64,${preview.data}`;
      },
    },
    apps: {
      list: async () => unwrapResult(await commands.appsList()),
      locate: async (id) => unwrapResult(await commands.appsLocate(id)),
      choose: (id, executable) => done(commands.appsChoose(id, executable)),
      setEnabled: (id, enabled) => done(commands.appsSetEnabled(id, enabled)),
      async test(id, onStage) {
        const channel = new Channel<string>(onStage);
        try {
          return unwrapResult(await commands.appsTest(id, channel));
        } finally {
          channel.close();
        }
      },
      cancelTest: (id) => commands.appsTestCancel(id),
      icon: async (location) => unwrapResult(await commands.appIcon(location)),
      async helper() {
        const build = unwrapResult(await commands.appsHelperBuild());
        return {
          version: build.version ?? null,
          commit: build.commit ?? null,
          catalogDigest: build.catalog_digest ?? null,
          commands: build.commands ?? null,
        };
      },
      reveal: (location) => done(commands.appReveal(location)),
      openLogFolder: () => done(commands.appsOpenLogFolder()),
    },
    setup: {
      status: async () => unwrapResult(await commands.setupStatus()),
      markSeen: async (what) => unwrapResult(await commands.setupMarkSeen(what)),
      setApprovalDefault: async (policy) => unwrapResult(await commands.setupSetApprovalDefault(policy)),
      pickProjectsRoot: async () => unwrapResult(await commands.setupPickProjectsRoot()),
      async registerComputer(name) {
        const device = unwrapResult(await commands.deviceEnsure(name));
        return { id: device.id, name: device.name };
      },
    },
    attachments: {
      available: true,
      pick: async (workspaceId, sessionId) => unwrapResult(await commands.attachmentPick(workspaceId, sessionId)),
      importDrop: async (dropId, workspaceId, sessionId) =>
        unwrapResult(await commands.attachmentImportDrop(dropId, workspaceId, sessionId)),
      async pasteClipboard(workspaceId, sessionId) {
        const paste = unwrapResult(await commands.attachmentPasteClipboard(workspaceId, sessionId));
        const kind = paste.kind === "files" || paste.kind === "image" ? paste.kind : "none";
        return { kind, attachments: paste.attachments, failures: paste.failures };
      },
      importBytes: async (workspaceId, sessionId, name, bytes) =>
        unwrapResult(await commands.attachmentImportBytes(workspaceId, sessionId, name, toBase64(bytes))),
      list: async (workspaceId, sessionId) => unwrapResult(await commands.attachmentList(workspaceId, sessionId)),
      remove: (workspaceId, id) => done(commands.attachmentRemove(workspaceId, id)),
      thumbnail: async (workspaceId, id) =>
        `data:image/jpeg;base64,${unwrapResult(await commands.attachmentThumbnail(workspaceId, id))}`,
      open: (workspaceId, id) => done(commands.attachmentOpen(workspaceId, id)),
      prepare: async (workspaceId, id) => unwrapResult(await commands.attachmentPrepare(workspaceId, id)),
      cancel: (id) => commands.attachmentCancel(id),
      onDropped: (callback) => listen("korimel://files-dropped", (e) => callback(e.payload as never)),
      onDragging: (callback) => listen("korimel://files-dragging", (e) => callback(e.payload as never)),
    },
    updates: {
      info: () => commands.updateInfo(),
      status: async () => unwrapResult(await commands.updateStatus()),
      phase: () => commands.updateSnapshot(),
      download: () => done(commands.updateDownload()),
      install: () => done(commands.updateInstall()),
      onPhase: (callback) => listen("korimel://update", (e) => callback(e.payload as never)),
      quit: () => commands.appQuit(),
    },
    files: {
      info: async (target) => unwrapResult(await commands.artifactInfo(target)),
      open: (target) => done(commands.artifactOpen(target)),
      reveal: (target) => done(commands.artifactReveal(target)),
      read: async (target) => fromBase64(unwrapResult(await commands.artifactRead(target))),
      openWeb: (url) => done(commands.linkOpenWeb(url)),
      copyText: (text) => done(commands.clipboardCopyText(text)),
    },
  };
}

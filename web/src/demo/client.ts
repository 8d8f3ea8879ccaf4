import type { AppsReport, LocalAttachment, SetupStatus, UpdatePhase } from "../bindings";
import type { KorimelClient } from "../lib/client";
import { sessionRequests, newSessionTitle, type SessionRecord } from "../lib/contracts/session";
import { KorimelApiError } from "../lib/errors";
import type { Platform } from "../lib/host";
import { liveTexts } from "../timeline/live-following";
import type { TimelineTexts } from "../lib/runs/types";
import {
  assetPreview,
  DEMO_DEVICE_ID,
  DEMO_SESSIONS,
  DEMO_SETUP,
  DEMO_UPDATER,
  DEMO_WORKSPACE_ID,
  demoAccount,
  demoApps,
  demoBilling,
  demoDevices,
  demoExecutorSnapshot,
  demoWorkspace,
  iso,
} from "./data";
import { copy, DemoEngine, randomHex, realSleep, type Sleep } from "./engine";
import { exampleTimelines } from "./examples";

export interface DemoOptions {
  platform: Platform;
  // Every simulated wait is a multiple of it.
  delay?: number;
  sleep?: Sleep;
  texts?: TimelineTexts;
  now?: () => number;
}

const NO_FILES = "Files are not available in demo mode";
const noop = () => () => {};

function notFound(message: string): KorimelApiError {
  return new KorimelApiError(message, "not_found", 404);
}

// The in-memory back-end of a page opened in a plain browser: nothing leaves the page, and
// everything is lost when it reloads.
export function createDemoClient(options: DemoOptions): KorimelClient {
  const now = options.now ?? Date.now;
  const loaded = now();
  const texts = options.texts ?? liveTexts;
  const engine = new DemoEngine(
    {
      sessions: DEMO_SESSIONS.map((seed) => ({
        id: seed.id,
        title: seed.title,
        deviceId: seed.device ? DEMO_DEVICE_ID : null,
        workspaceId: DEMO_WORKSPACE_ID,
        application: seed.application,
        createdAt: iso(loaded - seed.minutesAgo * 60_000 - 3_600_000),
        updatedAt: iso(loaded - seed.minutesAgo * 60_000),
      })),
      timelines: exampleTimelines(loaded, texts),
      workspace: demoWorkspace(loaded),
      snapshot: demoExecutorSnapshot(loaded),
      billing: demoBilling(loaded),
    },
    { delay: options.delay ?? 420, sleep: options.sleep ?? realSleep, texts, now },
  );
  const state = engine.state;
  const wait = (multiple: number) => engine.wait(multiple);
  const sessionOf = (id: string): SessionRecord => {
    const session = state.sessions.find((s) => s.id === id);
    if (!session) throw notFound("Session not found");
    return session;
  };

  const apps: AppsReport = demoApps(options.platform);
  const testsCancelled = new Set<string>();
  let setup: SetupStatus = { ...DEMO_SETUP };
  const attachments: LocalAttachment[] = [];
  const attach = (sessionId: string, name: string, bytes: number): LocalAttachment => {
    const extension = (name.includes(".") ? name.split(".").pop()! : "png").toLowerCase();
    const attachment: LocalAttachment = {
      id: `att-${randomHex()}`,
      session_id: sessionId,
      name,
      extension,
      kind: "image",
      media_type: `image/${extension === "jpg" ? "jpeg" : extension}`,
      bytes,
      sha256: "a".repeat(64),
      copied: true,
      state: "ready",
      has_thumbnail: false,
      created_ms: now(),
    };
    attachments.push(attachment);
    return copy(attachment);
  };
  let updatePhase: UpdatePhase = { phase: "idle" };
  const updateListeners = new Set<(phase: UpdatePhase) => void>();
  const workspaceList = () => ({
    workspaces: [copy(state.workspace)],
    active_id: state.workspace.id,
    application_paths: {},
  });
  const changeWorkspace = async (change: Partial<typeof state.workspace>) => {
    state.workspace = { ...state.workspace, ...change };
    return copy(state.workspace);
  };

  return {
    mode: "demo",
    connection: async () => ({ apiUrl: "demo", portalUrl: "http://localhost:5173", development: true }),
    restoreSession: async () => null,
    async signIn(email) {
      await wait(1);
      return demoAccount(email);
    },
    async register() {
      await wait(1);
      return { registrationId: "reg-local" };
    },
    verifyEmail: () => wait(1),
    resendVerification: () => wait(1),
    signOut: () => wait(0.25),
    onSessionExpired: noop,

    async listSessions() {
      const list = state.sessions.map((s) => ({ ...s, running: engine.activeRunOf(s.id) !== null }));
      return copy(list.sort((a, b) => b.updatedAt.localeCompare(a.updatedAt)));
    },
    async createSession(input) {
      const at = iso(now());
      const session: SessionRecord = {
        id: `ses-${randomHex()}`,
        title: newSessionTitle(input.title, "Untitled session"),
        deviceId: input.deviceId,
        workspaceId: DEMO_WORKSPACE_ID,
        application: "houdini",
        createdAt: at,
        updatedAt: at,
      };
      state.sessions.unshift(session);
      return copy(session);
    },
    async renameSession(id, title) {
      // Checked as the live client checks it before sending.
      sessionRequests.rename(id, title);
      const session = sessionOf(id);
      session.title = title.trim();
      return copy(session);
    },
    async deleteSession(id) {
      sessionOf(id);
      if (engine.activeRunOf(id))
        throw new KorimelApiError("This session has an active run", "conflict", 409, "RUN_ACTIVE");
      state.sessions = state.sessions.filter((s) => s.id !== id);
      state.timelines.delete(id);
    },
    getTimeline: async (sessionId) => copy(engine.timeline(sessionId)),
    async sendMessage(sessionId, text, sendOptions, sent) {
      const session = sessionOf(sessionId);
      const billing = state.billing;
      if (!billing.canRun) {
        const reason = billing.blockedReason;
        const code =
          reason === "subscription_required" || reason === "credits_exhausted"
            ? "SUBSCRIPTION_REQUIRED"
            : "USAGE_LIMIT_REACHED";
        throw new KorimelApiError("This account cannot run requests", "http", 402, code);
      }
      if (engine.activeRunOf(sessionId))
        throw new KorimelApiError("This session already has an active run", "conflict", 409);
      session.updatedAt = iso(now());
      return { runId: engine.startRun(session, text, sendOptions, sent) };
    },
    agentModels: async () => ({
      models: [{ id: "korimel-demo", label: "korimel-demo", maker: "", reasoning: true, inputs: ["text"] }],
      defaultModel: "korimel-demo",
      reasoningLevels: ["low", "medium", "high"],
      defaultReasoning: null,
    }),
    cancelRun: async (sessionId) => engine.cancel(sessionId),
    billingSummary: async () => copy(state.billing),
    async setExtraUsage(enabled) {
      const billing = state.billing;
      const limited = billing.blockedReason === "session_limit" || billing.blockedReason === "week_limit";
      const unblock = enabled && limited && Number(billing.extraUsage.balance) > 0;
      state.billing = {
        ...billing,
        extraUsage: { ...billing.extraUsage, enabled },
        ...(unblock ? { canRun: true, blockedReason: null } : {}),
      };
      return copy(state.billing);
    },
    listDevices: async () => demoDevices(loaded),
    subscribe: (listener) => engine.subscribe(listener),

    executor: {
      available: true,
      status: async () => copy(state.snapshot),
      logs: async () => [
        { at_ms: loaded, stream: "stderr", text: "Catalog ready" },
        { at_ms: loaded, stream: "stderr", text: "Connected" },
      ],
      async start() {
        const started = engine.setSnapshot({ state: "starting", workspace_id: DEMO_WORKSPACE_ID, last_error: null });
        void (async () => {
          await wait(1);
          engine.setSnapshot({ state: "loading_catalog" });
          await wait(3);
          engine.setSnapshot({ state: "connecting" });
          await wait(1);
          engine.setSnapshot({ state: "connected", connected_at_ms: now() });
        })();
        return started;
      },
      stop: async () => engine.setSnapshot({ state: "stopped", pending_approvals: [] }),
      listWorkspaces: async () => workspaceList(),
      pickWorkspace: async () => null,
      createWorkspace: async () => copy(state.workspace),
      selectWorkspace: async () => copy(state.workspace),
      removeWorkspace: async () => {},
      setApprovalPolicy: (_id, policy) => changeWorkspace({ approval_policy: policy }),
      setScripts: (_id, scripts) => changeWorkspace({ scripts }),
      setAssets: (_id, assets) => changeWorkspace({ assets }),
      resolveApproval: async (requestId, approved) => engine.resolveApproval(requestId, approved),
      onStatus: (callback) => engine.onStatus(callback),
    },
    library: {
      answer: async (sessionId, runId, requestId, decision) =>
        engine.answerQuestion(sessionId, runId, requestId, decision),
      async preview(assetId) {
        await wait(0.5);
        const drawing = assetPreview(assetId);
        if (!drawing) throw notFound("No preview");
        return drawing;
      },
    },
    apps: {
      async list() {
        await wait(1.5);
        return copy(apps);
      },
      async locate(id) {
        await wait(1);
        const app = apps.apps.find((a) => a.id === id);
        if (!app) return null;
        const install = {
          version: id === "nuke" ? "15.1v3" : "1.0",
          executable: `/Volumes/Tools/${app.name}.app/Contents/MacOS/${app.name}`,
          location: `/Volumes/Tools/${app.name}.app`,
          source: "chosen",
        };
        app.installs = [install, ...app.installs];
        app.chosen = install.executable;
        app.enabled = true;
        return { ok: true, id, install: copy(install) };
      },
      async choose(id, executable) {
        const app = apps.apps.find((a) => a.id === id);
        if (app) app.chosen = executable;
      },
      async setEnabled(id, enabled) {
        const app = apps.apps.find((a) => a.id === id);
        if (app) app.enabled = enabled;
      },
      async test(id, onStage) {
        const started = now();
        testsCancelled.delete(id);
        const failedResult = { ok: false, id, version: null, seconds: null, preview: null, reason: "cancelled" };
        for (const stage of ["starting_app", "building_scene", "saving", "checking"]) {
          if (testsCancelled.has(id)) return failedResult;
          onStage(stage);
          await wait(3);
        }
        if (testsCancelled.has(id)) return failedResult;
        const app = apps.apps.find((a) => a.id === id);
        return {
          ok: true,
          id,
          version: app?.installs[0]?.version ?? null,
          seconds: Math.round((now() - started) / 100) / 10,
          preview: assetPreview("grab3d:oak_barrel"),
          reason: null,
        };
      },
      cancelTest: async (id) => {
        testsCancelled.add(id);
      },
      icon: async () => null,
      helper: async () => ({
        version: "0.1.0",
        commit: null,
        catalogDigest: "demo",
        commands: ["apps", "apps.check", "apps.test"],
      }),
      reveal: async () => {},
      openLogFolder: async () => {},
    },
    setup: {
      status: async () => copy(setup),
      async markSeen(what) {
        setup = what === "setup" ? { ...setup, setup_seen: true } : { ...setup, notice_seen: true };
        return copy(setup);
      },
      async setApprovalDefault(policy) {
        setup = { ...setup, approval_policy: policy };
        return copy(setup);
      },
      async pickProjectsRoot() {
        await wait(1);
        setup = { ...setup, projects_root: "/Volumes/Studio/Projects/Korimel" };
        return copy(setup);
      },
      async registerComputer(name) {
        await wait(1);
        return { id: DEMO_DEVICE_ID, name };
      },
    },
    attachments: {
      available: true,
      pick: async (_workspaceId, sessionId) => ({
        attachments: [attach(sessionId, "concept art.png", 182_044)],
        failures: [],
      }),
      importDrop: async () => ({ attachments: [], failures: [] }),
      pasteClipboard: async () => ({ kind: "none", attachments: [], failures: [] }),
      importBytes: async (_workspaceId, sessionId, name, bytes) => attach(sessionId, name, bytes.length),
      list: async (_workspaceId, sessionId) => copy(attachments.filter((a) => a.session_id === sessionId)),
      async remove(_workspaceId, id) {
        const at = attachments.findIndex((a) => a.id === id);
        if (at >= 0) attachments.splice(at, 1);
      },
      thumbnail: async () => {
        throw notFound("No preview in demo mode");
      },
      open: async () => {
        throw new KorimelApiError(NO_FILES, "executor");
      },
      prepare: async (_workspaceId, id) => ({
        id,
        status: "ready",
        message: null,
        meta: { kind: "image", width: 1920, height: 1080 },
      }),
      cancel: async () => {},
      onDropped: noop,
      onDragging: noop,
    },
    updates: {
      info: async () => ({ ...DEMO_UPDATER }),
      status: async () => ({
        latest_version: DEMO_UPDATER.version,
        minimum_version: null,
        update_available: false,
        update_required: false,
        notes: null,
        released_at: null,
        download_page: null,
      }),
      phase: async () => copy(updatePhase),
      download: async () => {
        // There is never anything to download.
        updatePhase = { phase: "failed", step: "download", reason: "unavailable" };
        for (const listener of [...updateListeners]) listener(copy(updatePhase));
      },
      install: async () => {
        throw new KorimelApiError("There is no downloaded update to install.", "conflict", 409);
      },
      onPhase(callback) {
        updateListeners.add(callback);
        return () => updateListeners.delete(callback);
      },
      quit: async () => {},
    },
    files: {
      async info(target) {
        const name = target.split(/[\\/]/).pop() ?? target;
        const extension = name.includes(".") ? name.split(".").pop()!.toLowerCase() : "";
        return { path: target, name, extension, exists: false, allowed: false, bytes: null, modified_ms: null };
      },
      open: async () => {
        throw new KorimelApiError(NO_FILES, "executor");
      },
      reveal: async () => {
        throw new KorimelApiError(NO_FILES, "executor");
      },
      read: async () => {
        throw new KorimelApiError(NO_FILES, "executor");
      },
      openWeb: async () => {},
      // The browser's own clipboard: a page outside the program has no shell to go through.
      copyText: (text) => navigator.clipboard.writeText(text),
    },
  };
}

import type {
  AppCheck,
  AppsReport,
  AppTestResult,
  ApprovalPolicy,
  ArtifactInfo,
  AssetLibraries,
  AttachmentImport,
  AttachmentPrepared,
  ExecutorSnapshot,
  LocalAttachment,
  LogLine,
  SetupSeen,
  SetupStatus,
  UpdatePhase,
  UpdaterInfo,
  Workspace,
  WorkspaceList,
} from "../bindings";
import type { UnlistenFn } from "./bridge";
import type { Account } from "./contracts/account";
import type { BillingSummary } from "./contracts/billing";
import type { Device } from "./contracts/device";
import type { AgentModels, ReasoningLevel } from "./contracts/run";
import type { SessionRecord } from "./contracts/session";
import type { TimelineListener } from "./runs/follower";
import type { AssetDecision, RunEvent, Timeline } from "./runs/types";

export interface Connection {
  apiUrl: string;
  portalUrl: string;
  development: boolean;
}

export interface SendOptions {
  model?: string | null;
  reasoning?: ReasoningLevel | null;
  assets?: "ask" | "always" | "never" | null;
}

// The wire form of a file sent with a message.
export interface WireAttachment {
  id: string;
  name: string;
  kind: string;
  media_type: string;
  bytes: number;
  sha256: string;
  meta: Record<string, unknown>;
}

export interface HelperInfo {
  version: string | null;
  commit: string | null;
  catalogDigest: string | null;
  commands: string[] | null;
}

// The live client's keeper of runs: each session's timeline, rebuilt from its history and kept
// current by the streams of its active runs.
export interface RunSource {
  getTimeline(sessionId: string): Promise<Timeline>;
  // A copy of the session's kept timeline (an empty one when none is kept).
  timeline(sessionId: string): Timeline;
  // Applies an event the page learnt itself (a message sent, an answer the service took) as if
  // it had streamed.
  applyEvent(sessionId: string, event: RunEvent): void;
  followRun(sessionId: string, runId: string): Promise<void>;
  subscribe(listener: TimelineListener): UnlistenFn;
  stopSession(sessionId: string): void;
  stopAll(): void;
}

// The back-end every screen uses: the live program's commands, or the demo back-end in a plain
// browser. Members whose screens come later are here already so their commands have one road.
// A few native commands stay direct, each for a reason this road cannot serve:
// - the program's own files and shell, with no service or demo behind them (preferences and the
//   quick-entry shortcut in settings/, the legal documents, the application menu, the clean-up
//   of old recovery files at start): a plain browser lacks them, and each call says what then;
// - the crash boundary's emergency save, which runs when the client itself may have failed;
// - the quick-entry panel, a page of its own in which no client is configured;
// - run following (timeline/live-following.ts), which is the live client's own transport for
//   runs, handed to it as its `RunSource`;
// - the end-to-end tests' channel probe, installed only in a program started with test hooks.
export interface KorimelClient {
  readonly mode: "live" | "demo";
  connection(): Promise<Connection>;
  restoreSession(): Promise<Account | null>;
  signIn(email: string, password: string): Promise<Account>;
  register(email: string, password: string): Promise<{ registrationId: string }>;
  verifyEmail(registrationId: string, code: string): Promise<void>;
  resendVerification(registrationId: string): Promise<void>;
  signOut(): Promise<void>;
  onSessionExpired(callback: () => void): UnlistenFn;

  listSessions(): Promise<SessionRecord[]>;
  createSession(input: { title: string; deviceId: string | null; workspaceId: string | null }): Promise<SessionRecord>;
  renameSession(id: string, title: string): Promise<SessionRecord>;
  deleteSession(id: string): Promise<void>;
  getTimeline(sessionId: string): Promise<Timeline>;
  sendMessage(
    sessionId: string,
    text: string,
    options: SendOptions,
    attachments: WireAttachment[],
  ): Promise<{ runId: string }>;
  agentModels(): Promise<AgentModels>;
  cancelRun(sessionId: string): Promise<void>;
  billingSummary(): Promise<BillingSummary | null>;
  setExtraUsage(enabled: boolean): Promise<BillingSummary>;
  listDevices(): Promise<Device[]>;
  subscribe(listener: TimelineListener): UnlistenFn;

  executor: {
    readonly available: boolean;
    status(): Promise<ExecutorSnapshot>;
    logs(): Promise<LogLine[]>;
    start(deviceName: string): Promise<ExecutorSnapshot>;
    stop(): Promise<ExecutorSnapshot>;
    listWorkspaces(): Promise<WorkspaceList>;
    pickWorkspace(): Promise<Workspace | null>;
    createWorkspace(name: string): Promise<Workspace>;
    selectWorkspace(id: string): Promise<Workspace>;
    removeWorkspace(id: string): Promise<void>;
    setApprovalPolicy(id: string, policy: ApprovalPolicy): Promise<Workspace>;
    setScripts(id: string, scripts: boolean): Promise<Workspace>;
    setAssets(id: string, assets: AssetLibraries): Promise<Workspace>;
    resolveApproval(requestId: string, approved: boolean, forSession?: boolean): Promise<void>;
    onStatus(callback: (snapshot: ExecutorSnapshot) => void): UnlistenFn;
  };
  library: {
    answer(sessionId: string, runId: string, requestId: string, decision: AssetDecision): Promise<void>;
    preview(assetId: string): Promise<string>;
  };
  apps: {
    list(): Promise<AppsReport>;
    locate(id: string): Promise<AppCheck | null>;
    choose(id: string, executable: string | null): Promise<void>;
    setEnabled(id: string, enabled: boolean): Promise<void>;
    test(id: string, onStage: (stage: string) => void): Promise<AppTestResult>;
    cancelTest(id: string): Promise<void>;
    icon(location: string): Promise<string | null>;
    helper(): Promise<HelperInfo>;
    reveal(location: string): Promise<void>;
    openLogFolder(): Promise<void>;
  };
  setup: {
    status(): Promise<SetupStatus>;
    markSeen(what: SetupSeen): Promise<SetupStatus>;
    setApprovalDefault(policy: ApprovalPolicy): Promise<SetupStatus>;
    pickProjectsRoot(): Promise<SetupStatus | null>;
    registerComputer(name: string): Promise<{ id: string; name: string }>;
  };
  attachments: {
    readonly available: boolean;
    pick(workspaceId: string, sessionId: string): Promise<AttachmentImport>;
    importDrop(dropId: string, workspaceId: string, sessionId: string): Promise<AttachmentImport>;
    pasteClipboard(
      workspaceId: string,
      sessionId: string,
    ): Promise<{ kind: "files" | "image" | "none"; attachments: LocalAttachment[]; failures: string[] }>;
    importBytes(workspaceId: string, sessionId: string, name: string, bytes: Uint8Array): Promise<LocalAttachment>;
    list(workspaceId: string, sessionId: string): Promise<LocalAttachment[]>;
    remove(workspaceId: string, id: string): Promise<void>;
    thumbnail(workspaceId: string, id: string): Promise<string>;
    open(workspaceId: string, id: string): Promise<void>;
    prepare(workspaceId: string, id: string): Promise<AttachmentPrepared>;
    cancel(id: string): Promise<void>;
    onDropped(callback: (drop: { drop_id: string; names: string[] }) => void): UnlistenFn;
    onDragging(callback: (count: number) => void): UnlistenFn;
  };
  updates: {
    info(): Promise<UpdaterInfo>;
    status(): Promise<unknown>;
    phase(): Promise<UpdatePhase>;
    download(): Promise<void>;
    install(): Promise<void>;
    onPhase(callback: (phase: UpdatePhase) => void): UnlistenFn;
    quit(): Promise<void>;
  };
  files: {
    info(target: string): Promise<ArtifactInfo>;
    open(target: string): Promise<void>;
    reveal(target: string): Promise<void>;
    read(target: string): Promise<Uint8Array>;
    openWeb(url: string): Promise<void>;
    // Through the shell: a choice in a menu is no gesture that the page's own clipboard accepts.
    copyText(text: string): Promise<void>;
  };
}

let factory: (() => KorimelClient) | null = null;
let client: KorimelClient | null = null;

export function configureClient(make: () => KorimelClient): void {
  factory = make;
  client = null;
}

export function getClient(): KorimelClient {
  if (client) return client;
  if (!factory) throw new Error("Korimel client is not configured");
  client = factory();
  return client;
}

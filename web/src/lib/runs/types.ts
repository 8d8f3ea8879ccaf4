// The session's timeline as the page keeps it, and the run events that change it. Everything here
// is plain data (JSON-copyable), so a timeline can be deep-copied, cached and compared.

import type { MessageAttachment, RunOutcome, RunStatus } from "../contracts/run";

// Runs and the files of a message are the service's, as its client reads them.
export type { AttachmentKind, MessageAttachment, RunOutcome, RunStatus } from "../contracts/run";

export type ToolStatus =
  "queued" | "running" | "awaiting_approval" | "succeeded" | "failed" | "denied" | "uncertain" | "cancelled";

const ACTIVE_TOOL_STATUSES: readonly ToolStatus[] = ["queued", "running", "awaiting_approval"];

export function isActiveStatus(status: ToolStatus): boolean {
  return ACTIVE_TOOL_STATUSES.includes(status);
}

// Only these outcomes leave a note in the timeline.
export const NOTED_OUTCOMES = ["partial", "blocked", "budget_exhausted", "usage_limit"] as const;
export type NotedOutcome = (typeof NOTED_OUTCOMES)[number];

// "lost": following ended for good (the run is gone or the sign-in is gone), so nothing is
// retried any more.
export type StreamState = "live" | "reconnecting" | "offline" | "lost";

export const TASK_STATUSES = ["pending", "in_progress", "completed", "failed", "blocked", "cancelled"] as const;
export type TaskStatus = (typeof TASK_STATUSES)[number];

export interface Task {
  id: string;
  title: string;
  status: TaskStatus;
  result: string | null;
}

export interface StoredResult {
  ref: string;
  sha256: string | null;
  bytes: number | null;
}

export interface Receipt {
  seconds: number | null;
  jobId: string | null;
  nativeRunId: string | null;
  nativeStatus: string | null;
  ref: string | null;
  verification: string | null;
  errorCode: string | null;
}

export interface VisualReview {
  status: string | null;
  verdict: string | null;
  score: number | null;
  issues: string[];
  reason: string | null;
}

export interface Deliverable {
  nativeProject: string | null;
  execution: string | null;
  technicalAcceptance: string | null;
  verified: number;
  failed: string[];
  unverified: string[];
  warnings: string[];
  visualReview: VisualReview;
  previewSheet: string | null;
  previewModel: string | null;
  previewViews: Record<string, string>;
  application: string | null;
  source: string | null;
  artistReview: string;
}

export type AssetKind = "model" | "material" | "hdri";

export interface LibraryAsset {
  id: string;
  provider: string;
  providerName: string;
  name: string;
  kind: AssetKind;
  licence: string;
  origin: "artist" | "scan" | "procedural" | "ai_assisted" | null;
  sourceUrl: string | null;
  author: string | null;
  polygons: number | null;
  sizeM: [number, number, number] | null;
  downloadBytes: number | null;
  hasPreview: boolean;
}

export interface UsedAsset {
  asset: LibraryAsset;
  application: string | null;
  directory: string | null;
}

export type InspectionVerdict = "acceptable" | "needs_revision" | "insufficient_evidence";
export type Severity = "info" | "minor" | "major";
export type Confidence = "low" | "medium" | "high";

export interface Finding {
  aspect: string;
  observation: string;
  evidence: string;
  suggestion: string;
  severity: Severity;
}

export interface InspectionSource {
  item: string;
  name: string | null;
  ordinal: number | null;
  attachmentId: string | null;
  path: string | null;
}

interface ItemBase {
  id: string;
  runId: string;
  createdAt: string;
}

export interface UserItem extends ItemBase {
  kind: "user";
  text: string;
  attachments?: MessageAttachment[];
}

export interface AssistantItem extends ItemBase {
  kind: "assistant";
  text: string;
  streaming: boolean;
}

export interface ToolItem extends ItemBase {
  kind: "tool";
  operation: string;
  arguments: Record<string, unknown>;
  application: string | null;
  status: ToolStatus;
  progress: number;
  message: string | null;
  summary: string | null;
  errorCode: string | null;
  output: unknown;
  storedResult: StoredResult | null;
  receipt: Receipt | null;
  deliverable: Deliverable | null;
  finishedAt: string | null;
}

export type NoticeTone = "info" | "warning" | "error";

export interface NoticeItem extends ItemBase {
  kind: "notice";
  tone: NoticeTone;
  text: string;
}

export interface PlanItem extends ItemBase {
  kind: "plan";
  tasks: Task[];
}

export interface OutcomeItem extends ItemBase {
  kind: "outcome";
  outcome: NotedOutcome;
  reason: string | null;
  resetsAt?: string;
  unfinished: Task[];
}

export interface InspectionItem extends ItemBase {
  kind: "inspection";
  verdict: InspectionVerdict;
  summary: string;
  findings: Finding[];
  differences: string[];
  notObservable: string[];
  confidence: Confidence;
  model: string | null;
  task: string;
  sources: InspectionSource[];
}

// The artist's answer to an asset question.
export type AssetDecision = "search" | "build";

export type AssetQuestionStatus = "waiting" | AssetDecision | "ended";

export interface AssetQuestionItem extends ItemBase {
  kind: "asset_question";
  requestId: string;
  query: string;
  assetKind: AssetKind;
  providers: string[];
  status: AssetQuestionStatus;
}

export interface LibraryAssetsItem extends ItemBase {
  kind: "library_assets";
  query: string;
  chosen: string | null;
  candidates: LibraryAsset[];
  used: UsedAsset | null;
}

export type TimelineItem =
  | UserItem
  | AssistantItem
  | ToolItem
  | NoticeItem
  | PlanItem
  | OutcomeItem
  | InspectionItem
  | AssetQuestionItem
  | LibraryAssetsItem;

export interface Usage {
  modelCalls: number;
  inputTokens: number;
  outputTokens: number;
  toolCalls: number;
}

export interface Timeline {
  sessionId: string;
  activeRunId: string | null;
  items: TimelineItem[];
  cursors: Record<string, number>;
  usage: Usage | null;
  stream: StreamState | null;
}

export type ToolResultOutcome =
  | { ok: false; code: string; message: string }
  | { ok: true; summary: string | null; output: unknown; storedResult: StoredResult | null };

interface EventBase {
  runId: string;
  eventId?: number;
}

// Events whose row carries a top-level time have `at`.
export type RunEvent = EventBase &
  (
    | { type: "run.started"; at: string; userText?: string | null; attachments?: MessageAttachment[] }
    | { type: "message.delta"; at: string; delta: string }
    | { type: "message.final"; at: string; text: string }
    | { type: "tool.requested"; item: ToolItem }
    | {
        type: "tool.progress";
        at: string;
        requestId: string;
        fraction: number;
        message: string;
        phase: "running" | "awaiting_approval";
      }
    | { type: "tool.result"; at: string; requestId: string; outcome: ToolResultOutcome }
    | { type: "tool.receipt"; requestId: string; receipt: Receipt }
    | { type: "tool.deliverable"; requestId: string; deliverable: Deliverable }
    | { type: "notice"; at: string; tone: NoticeTone; text: string }
    | { type: "plan"; at: string; tasks: Task[] }
    | {
        type: "run.outcome";
        at: string;
        outcome: RunOutcome;
        reason: string | null;
        resetsAt?: string;
        unfinished: Task[];
      }
    | { type: "inspection"; item: InspectionItem }
    | {
        type: "assets.question";
        at: string;
        requestId: string;
        query: string;
        assetKind: AssetKind;
        providers: string[];
      }
    | { type: "assets.answered"; requestId: string; decision: AssetDecision | "ended" }
    | { type: "assets.candidates"; at: string; query: string; chosen: string | null; candidates: LibraryAsset[] }
    | { type: "assets.used"; at: string; asset: LibraryAsset; application: string | null; directory: string | null }
    | { type: "run.usage"; usage: Usage }
    | { type: "run.error"; at: string; message: string }
    | { type: "run.finished"; at: string; status: RunStatus }
    | { type: "stream.state"; state: StreamState }
  );

export type RunEventOf<T extends RunEvent["type"]> = Extract<RunEvent, { type: T }>;

// Texts the model writes into a timeline; made from the translation table by the caller
// (`timelineTexts`), so the reducer stays free of any translation state.
export interface TimelineTexts {
  stoppedEarly: string;
  noResult: string;
  runRecovered: string;
  runFailed: string;
}

export const TIMELINE_TEXT_KEYS: Readonly<Record<keyof TimelineTexts, string>> = {
  stoppedEarly: "ko.session.stoppedEarly",
  noResult: "ko.session.noResult",
  runRecovered: "ko.session.runRecovered",
  runFailed: "ko.session.runFailed",
};

export type Translate = (key: string, values?: Record<string, unknown>) => string;

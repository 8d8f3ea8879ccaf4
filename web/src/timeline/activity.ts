import { SUPPORTED_APPS } from "../bindings";
import { applicationOf, operationSegments } from "../lib/runs/reducer";
import {
  isActiveStatus,
  type OutcomeItem,
  type Task,
  type Timeline,
  type TimelineItem,
  type ToolItem,
  type Translate,
} from "../lib/runs/types";

// The supported applications by their names, the engine's shortened as a step's line reads it.
const APP_LABELS: Readonly<Record<string, string>> = {
  ...Object.fromEntries(SUPPORTED_APPS.map((app) => [app.id, app.name])),
  unreal: "Unreal",
};

export function applicationLabel(id: string | null | undefined): string {
  if (!id) return "Korimel";
  if (Object.hasOwn(APP_LABELS, id)) return APP_LABELS[id];
  return id.length <= 4 ? id.toUpperCase() : id[0].toUpperCase() + id.slice(1);
}

export type ActivityKey =
  | "createModel"
  | "updateModel"
  | "buildComposite"
  | "updateComposite"
  | "runUnrealScript"
  | "inspectScene"
  | "renderPreview"
  | "prepareExport"
  | "importAsset"
  | "applyMaterials"
  | "checkQuality"
  | "saveScene"
  | "removeObjects"
  | "createObjects"
  | "updateScene"
  | "adjustLighting"
  | "setUpCamera"
  | "animate"
  | "runWorkflow"
  | "planWorkflow"
  | "waitForJob"
  | "readResult"
  | "fetchAsset"
  | "runOperation";

const INSPECT_PREFIXES = ["inspect", "list", "get", "read", "query", "describe", "info", "find", "search", "show"];

const VERB_WORDS: readonly [ActivityKey, readonly string[]][] = [
  ["checkQuality", ["validate", "check", "verify", "lint", "audit"]],
  ["renderPreview", ["render", "preview", "playblast", "thumbnail", "snapshot"]],
  ["prepareExport", ["export", "publish", "bake"]],
  ["importAsset", ["import", "load", "reference", "merge"]],
  ["animate", ["keyframe", "keyframes", "animation", "animate", "anim"]],
  ["applyMaterials", ["material", "materials", "shader", "texture", "uv", "uvs"]],
  ["adjustLighting", ["light", "lights", "lighting", "hdri"]],
  ["setUpCamera", ["camera", "cameras"]],
  ["saveScene", ["save"]],
  ["removeObjects", ["delete", "remove", "clear"]],
  ["createObjects", ["create", "add", "new", "spawn", "build", "generate", "make"]],
  [
    "updateScene",
    ["set", "update", "edit", "modify", "transform", "move", "rotate", "scale", "rename", "apply", "parent"],
  ],
];

function words(text: string): string[] {
  return text.split(/[_\-\s]+/).filter((w) => w !== "");
}

function verbKey(text: string): ActivityKey | null {
  if (INSPECT_PREFIXES.some((prefix) => text.startsWith(prefix))) return "inspectScene";
  const found = words(text);
  for (const [key, verbs] of VERB_WORDS) {
    if (found.some((w) => verbs.includes(w))) return key;
  }
  return null;
}

function stepApplication(step: ToolItem): string | null {
  return step.application ?? applicationOf(step.operation, {});
}

function hasSource(step: ToolItem): boolean {
  const source = step.arguments.source;
  return (typeof source === "string" && source.trim() !== "") || Boolean(step.deliverable?.source);
}

// The words of the operation's last segment, for "Running “{{name}}”".
export function displayName(operation: string): string {
  const segments = operationSegments(operation.toLowerCase()).filter((s) => s !== "");
  return words(segments[segments.length - 1] ?? "").join(" ");
}

export function activityKey(step: ToolItem): ActivityKey {
  const op = step.operation.toLowerCase();
  const app = stepApplication(step);
  if (op.endsWith(".script") || op === "run_script") {
    if (app === "nuke") return hasSource(step) ? "updateComposite" : "buildComposite";
    if (app === "unreal") return "runUnrealScript";
    return hasSource(step) ? "updateModel" : "createModel";
  }
  if (op === "job__wait" || op === "job__status" || op === "workflow__wait") return "waitForJob";
  if (op === "workflow__execute" || op === "workflow__resume") return "runWorkflow";
  if (op.startsWith("workflow__")) return "planWorkflow";
  if (op === "executor__result_read") return "readResult";
  if (op.endsWith("__inspect")) return "inspectScene";
  if (op === "asset__fetch") return "fetchAsset";
  if (op === "asset__import") return "importAsset";
  const segments = operationSegments(op).filter((s) => s !== "");
  const last = segments[segments.length - 1] ?? "";
  return verbKey(last) ?? verbKey(segments.filter((s) => s !== app).join("_")) ?? "runOperation";
}

export function activityLabel(step: ToolItem, t: Translate): string {
  const title = t(`ko.activity.${activityKey(step)}`, { name: displayName(step.operation) });
  const app = stepApplication(step);
  return app && app !== "vfx" ? t("ko.activity.inApp", { title, app: applicationLabel(app) }) : title;
}

export type Tone = "active" | "ok" | "warning" | "error" | "muted";

export interface StatusView {
  key: string;
  values: Record<string, string>;
  tone: Tone;
}

export function checkFailed(step: ToolItem): boolean {
  const d = step.deliverable;
  return d?.technicalAcceptance === "FAILED" || (d?.failed.length ?? 0) > 0 || step.receipt?.verification === "FAILED";
}

export function toolStatusView(step: ToolItem): StatusView {
  const app = stepApplication(step);
  switch (step.status) {
    case "queued":
      return app && Object.hasOwn(APP_LABELS, app)
        ? { key: "ko.tool.status.queued", values: { app: applicationLabel(app) }, tone: "active" }
        : { key: "ko.tool.sent", values: {}, tone: "active" };
    case "running":
      return { key: "ko.tool.status.running", values: {}, tone: "active" };
    case "awaiting_approval":
      return { key: "ko.tool.status.awaiting_approval", values: {}, tone: "warning" };
    case "uncertain":
      return { key: "ko.tool.status.uncertain", values: {}, tone: "warning" };
    case "failed":
      return { key: "ko.tool.status.failed", values: {}, tone: "error" };
    case "denied":
      return { key: "ko.tool.status.denied", values: {}, tone: "muted" };
    case "cancelled":
      return { key: "ko.tool.status.cancelled", values: {}, tone: "muted" };
    case "succeeded":
      return {
        key: step.deliverable ? "ko.outcome.built" : "ko.tool.status.succeeded",
        values: {},
        tone: checkFailed(step) ? "warning" : "ok",
      };
  }
}

const ASSET_REASONS = [
  "host_not_allowed",
  "url_refused",
  "provider_refused",
  "licence_refused",
  "record_invalid",
  "files_invalid",
  "type_refused",
  "too_large",
  "size_mismatch",
  "download_failed",
  "content_mismatch",
  "archive_refused",
  "corrupted",
  "path_refused",
  "not_fetched",
  "application_refused",
  "import_failed",
  "import_timed_out",
];

const EXCEPTION_PREFIX = /^[A-Za-z0-9_.]*(?:Error|Exception):\s*/;
const ASSET_LINE = /^\s*(?:[A-Za-z0-9_.]*(?:Error|Exception):\s*)?(ASSET_[A-Z_]+):/;

// The translation key of a failed step's asset failure, or null when it is none.
export function assetFailureKey(step: ToolItem): string | null {
  if (step.status !== "failed") return null;
  let code = step.errorCode && /^ASSET_[A-Z_]+$/.test(step.errorCode) ? step.errorCode : null;
  if (!code) {
    for (const line of (step.summary ?? "").split("\n")) {
      const match = ASSET_LINE.exec(line);
      if (match) {
        code = match[1];
        break;
      }
    }
  }
  if (!code) return null;
  const reason = code.slice("ASSET_".length).toLowerCase();
  return `ko.assetFailure.${ASSET_REASONS.includes(reason) ? reason : "other"}`;
}

export type FailureReason = { key: string } | { text: string };

// One line saying why a step failed: the asset failure's sentence, or the telling line of its
// summary (the last line of a traceback) without the exception's name.
export function failureReason(step: ToolItem): FailureReason | null {
  const assetKey = assetFailureKey(step);
  if (assetKey) return { key: assetKey };
  if (step.status !== "failed" || !step.summary) return null;
  const lines = step.summary
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (lines.length === 0) return null;
  const line = lines[0].startsWith("Traceback") ? lines[lines.length - 1] : lines[0];
  const stripped = line.replace(EXCEPTION_PREFIX, "");
  return { text: stripped.includes(" ") ? stripped : line };
}

// A step's summary that is program output rather than prose: a traceback, or lines indented by
// the code that printed them. Shown in the monospace face, where indentation keeps its meaning.
export function looksLikeCode(text: string): boolean {
  if (/^\s*Traceback \(most recent call last\)/.test(text)) return true;
  const lines = text.split("\n");
  return lines.length > 1 && lines.some((line) => /^(?: {2,}|\t)\S/.test(line));
}

// Seconds a step took (until now while it runs); null when a time is unreadable or reversed.
export function stepSeconds(step: ToolItem, nowMs: number): number | null {
  const start = Date.parse(step.createdAt);
  const end = step.finishedAt !== null ? Date.parse(step.finishedAt) : isActiveStatus(step.status) ? nowMs : NaN;
  if (Number.isNaN(start) || Number.isNaN(end) || end < start) return null;
  return (end - start) / 1000;
}

// How long a tool step took, as its row shows it: "<1 s", "42 s", "2 min 5 s". Rounded once before splitting, so 119.6 s is 2 min 0 s, never 1 min 60 s.
export function formatStepDuration(seconds: number): string {
  if (seconds < 1) return "<1 s";
  if (seconds < 60) return `${Math.round(seconds)} s`;
  const total = Math.round(seconds);
  return `${Math.floor(total / 60)} min ${total % 60} s`;
}

// The time a receipt measured, to one decimal: 0.04 reads "0.0 s".
export function receiptDuration(seconds: number): string {
  return `${seconds.toFixed(1)} s`;
}

export interface StepGroup {
  id: string;
  steps: ToolItem[];
  lead: ToolItem;
}

export type TimelineEntry = { kind: "item"; item: TimelineItem } | { kind: "group"; group: StepGroup };

const BACKGROUND_KEYS: readonly ActivityKey[] = ["waitForJob", "readResult", "planWorkflow", "inspectScene"];

// Folds consecutive tool steps of one run into groups led by their telling step.
export function groupSteps(items: readonly TimelineItem[]): TimelineEntry[] {
  const entries: TimelineEntry[] = [];
  let run: ToolItem[] = [];
  const close = () => {
    if (run.length === 1) entries.push({ kind: "item", item: run[0] });
    else if (run.length > 1) {
      const telling = run.filter((s) => !BACKGROUND_KEYS.includes(activityKey(s)));
      const lead = telling[telling.length - 1] ?? run[run.length - 1];
      entries.push({ kind: "group", group: { id: `steps:${run[0].id}`, steps: run, lead } });
    }
    run = [];
  };
  for (const item of items) {
    if (item.kind === "tool" && (run.length === 0 || run[0].runId === item.runId)) {
      run.push(item);
      continue;
    }
    close();
    if (item.kind === "tool") run.push(item);
    else entries.push({ kind: "item", item });
  }
  close();
  return entries;
}

// The step a closed group speaks for.
export function groupHead(group: StepGroup): ToolItem {
  const { steps } = group;
  const last = steps[steps.length - 1];
  return (
    steps.find((s) => s.status === "awaiting_approval") ??
    steps.find((s) => s.status === "running" || s.status === "queued") ??
    steps.find((s) => s.status === "uncertain") ??
    (last.status === "failed" ? last : group.lead)
  );
}

export function groupSeconds(group: StepGroup): number | null {
  const ends = group.steps.map((s) => (s.finishedAt ? Date.parse(s.finishedAt) : NaN)).filter((n) => !Number.isNaN(n));
  const start = Date.parse(group.steps[0].createdAt);
  if (ends.length === 0 || Number.isNaN(start)) return null;
  const end = Math.max(...ends);
  return end < start ? null : (end - start) / 1000;
}

// The "Working" line: the run is active and its newest item does not show that by itself.
export function showsWorking(timeline: Timeline): boolean {
  if (!timeline.activeRunId) return false;
  const last = timeline.items[timeline.items.length - 1];
  if (!last) return true;
  const live =
    (last.kind === "assistant" && last.streaming && last.text !== "") ||
    (last.kind === "asset_question" && last.status === "waiting") ||
    (last.kind === "tool" && isActiveStatus(last.status));
  return !live;
}

// The outcome note that offers Continue: the newest message or outcome of a finished timeline,
// when it is a stop at a usage limit. An older one was answered by what the artist sent after it.
export function continuableOutcomeId(timeline: Pick<Timeline, "activeRunId" | "items">): string | null {
  if (timeline.activeRunId !== null) return null;
  for (let i = timeline.items.length - 1; i >= 0; i -= 1) {
    const item = timeline.items[i];
    if (item.kind === "user") return null;
    if (item.kind === "outcome") return item.outcome === "usage_limit" ? item.id : null;
  }
  return null;
}

export function planProgress(tasks: readonly Task[]): { done: number; total: number } {
  return { done: tasks.filter((t) => t.status === "completed").length, total: tasks.length };
}

export function currentTask(tasks: readonly Task[]): Task | null {
  return (
    tasks.find((t) => t.status === "in_progress") ??
    tasks.find((t) => t.status === "pending") ??
    tasks.find((t) => t.status === "failed" || t.status === "blocked") ??
    null
  );
}

const USAGE_REASONS = ["session_limit", "week_limit", "credits_exhausted", "subscription_required", "account_blocked"];

export interface OutcomeTextDeps {
  t: Translate;
  exists(key: string): boolean;
  formatDateTime(iso: string): string;
}

export function outcomeText(item: OutcomeItem, { t, exists, formatDateTime }: OutcomeTextDeps): string {
  switch (item.outcome) {
    case "partial":
    case "blocked":
      return t(`ko.runOutcome.${item.outcome}`);
    case "budget_exhausted": {
      const limitKey = `ko.runOutcome.limit.${item.reason}`;
      return item.reason && exists(limitKey)
        ? t("ko.runOutcome.budgetLimit", { limit: t(limitKey) })
        : t("ko.runOutcome.budget_exhausted");
    }
    case "usage_limit": {
      const reason = item.reason && USAGE_REASONS.includes(item.reason) ? item.reason : "unknown";
      if ((reason === "session_limit" || reason === "week_limit") && item.resetsAt) {
        return t(`ko.runOutcome.usage.${reason}_until`, { time: formatDateTime(item.resetsAt) });
      }
      return t(`ko.runOutcome.usage.${reason}`);
    }
  }
}

const SHOWN_JSON = 4_000;

// Arguments and output in the step's details: indented JSON, cut to its first 4,000 characters.
export function shownJson(value: unknown): string {
  const text = JSON.stringify(value, null, 2) ?? "null";
  return text.length > SHOWN_JSON ? `${text.slice(0, SHOWN_JSON)}\n…` : text;
}

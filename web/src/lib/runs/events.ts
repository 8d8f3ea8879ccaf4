import { z } from "zod";
import type { SseFrame } from "../../bindings";
import { RUN_OUTCOMES, RUN_STATUSES } from "../contracts/run";
import { parseLibraryAsset } from "./library-asset";
import { newToolItem } from "./reducer";
import {
  TASK_STATUSES,
  type Deliverable,
  type InspectionItem,
  type LibraryAsset,
  type Receipt,
  type RunEvent,
  type StoredResult,
  type Task,
  type TimelineTexts,
  type ToolResultOutcome,
} from "./types";

// One server-sent event as the native side hands it over the channel.
export type { SseFrame } from "../../bindings";

interface Envelope {
  run_id: string;
  data: Record<string, unknown>;
  at: string | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Every frame's data is this envelope around the event's own data: version 1, a run id, the data
// as an object and an optional time. Checked by hand: it is read for every event of a history.
function envelopeOf(json: unknown): Envelope | null {
  if (!isRecord(json) || json.version !== 1) return null;
  const { run_id: runId, data, at } = json;
  if (typeof runId !== "string" || runId === "" || !isRecord(data)) return null;
  if (at === undefined || at === null) return { run_id: runId, data, at: null };
  return typeof at === "string" && at !== "" ? { run_id: runId, data, at } : null;
}

// The service numbers a run's events 1, 2, 3…; up to 15 digits stay exact as a number.
export function frameEventId(id: string | null): number | undefined {
  return id !== null && /^[0-9]{1,15}$/.test(id) ? Number(id) : undefined;
}

const text = z.string();
const nonEmpty = z.string().min(1);
const optText = z.string().nullish();
const textList = z.array(z.string()).nullish();

const taskSchema = z
  .object({
    id: nonEmpty,
    title: text,
    status: z.enum(TASK_STATUSES).catch("pending"),
    result: optText,
  })
  .transform((raw): Task => ({ id: raw.id, title: raw.title, status: raw.status, result: raw.result ?? null }));

const toolRequested = z.object({
  request_id: nonEmpty,
  operation: nonEmpty,
  arguments: z.record(z.string(), z.unknown()).nullish(),
  timeout_seconds: z.number().nullish(),
});

const toolProgress = z.object({
  request_id: nonEmpty,
  fraction: z.number().min(0).max(1),
  message: text,
  phase: z.enum(["running", "awaiting_approval"]).nullish(),
});

const toolResult = z.object({
  request_id: nonEmpty,
  data: z.record(z.string(), z.unknown()).nullish(),
  error: z.object({ code: text, message: text }).nullish(),
});

const operationUsage = z.object({
  request_id: nonEmpty,
  operation: optText,
  seconds: z.number().nullish(),
  job_id: optText,
  native_run_id: optText,
  status: optText,
  ref: optText,
  technical_verification: optText,
  error_code: optText,
});

const deliverableReport = z.object({
  request_id: nonEmpty,
  native_project: optText,
  execution: optText,
  technical_acceptance: optText,
  preview_sheet: optText,
  preview_model: optText,
  application: optText,
  source: optText,
  artist_review: optText,
  verified: z.number().nullish(),
  failed: textList,
  unverified: textList,
  warnings: textList,
  visual_review: z
    .object({
      status: optText,
      verdict: optText,
      reason: optText,
      score: z.number().nullish(),
      issues: textList,
    })
    .nullish(),
  preview_views: z.record(z.string(), z.string()).nullish(),
});

const visualInspection = z.object({
  verdict: z.enum(["acceptable", "needs_revision", "insufficient_evidence"]),
  summary: text.nullish(),
  findings: z
    .array(
      z.object({
        aspect: text.nullish(),
        observation: text.nullish(),
        evidence: text.nullish(),
        suggestion: text.nullish(),
        severity: z.enum(["info", "minor", "major"]).catch("info"),
      }),
    )
    .nullish(),
  differences: textList,
  not_observable: textList,
  confidence: z.enum(["low", "medium", "high"]).catch("low"),
  model: optText,
  task: text.nullish(),
  items: z
    .array(
      z.object({
        item: text.nullish(),
        name: optText,
        ordinal: z.number().nullish(),
        attachment_id: optText,
        path: optText,
      }),
    )
    .nullish(),
});

const DEFAULT_PROVIDERS = ["Poly Haven", "ambientCG", "Grab3D"];

const assetsPermissionRequired = z.object({
  request_id: nonEmpty,
  query: text.nullish(),
  kind: z.enum(["model", "material", "hdri"]).catch("model"),
  providers: textList,
});

const assetsPermissionResolved = z.object({
  request_id: nonEmpty,
  decision: z.enum(["search", "build"]),
});

const assetCandidates = z.object({
  query: text.nullish(),
  chosen: optText,
  candidates: z.array(z.unknown()).nullish(),
});

const assetUsed = z.object({
  asset: z.unknown(),
  application: optText,
  directory: optText,
});

const taskList = z.object({ tasks: z.array(taskSchema).nullish() });

const runOutcome = z.object({
  outcome: z.enum(RUN_OUTCOMES).nullable().catch(null),
  reason: optText,
  resets_at: optText,
  tasks: z.object({ unfinished: z.array(taskSchema).nullish() }).nullish(),
});

const usageNumber = z
  .number()
  .nullish()
  .transform((n) => n ?? 0);
const runUsage = z.object({
  model_calls: usageNumber,
  input_tokens: usageNumber,
  output_tokens: usageNumber,
  tool_calls: usageNumber,
});

const runError = z.object({ message: text });
const runFinished = z.object({ status: z.enum(RUN_STATUSES) });

interface FrameContext {
  runId: string;
  at: string;
  eventId: number | undefined;
  texts: TimelineTexts;
}

type Built = RunEvent | null;

function firstText(value: unknown): string | null {
  if (typeof value === "string") return value.slice(0, 400);
  if (isRecord(value)) {
    for (const key of ["summary", "message", "status"]) {
      if (typeof value[key] === "string") return (value[key] as string).slice(0, 400);
    }
  }
  return null;
}

function okOutcome(data: Record<string, unknown>): ToolResultOutcome {
  const summary =
    data.summary !== undefined && data.summary !== null
      ? typeof data.summary === "string"
        ? data.summary
        : JSON.stringify(data.summary)
      : firstText(data.output);
  const storedResult: StoredResult | null =
    typeof data.result_ref === "string"
      ? {
          ref: data.result_ref,
          sha256: typeof data.sha256 === "string" ? data.sha256 : null,
          bytes: typeof data.bytes === "number" ? data.bytes : null,
        }
      : null;
  return { ok: true, summary, output: data.output ?? null, storedResult };
}

function nonEmptyOrNull(value: string | null | undefined): string | null {
  return value ? value : null;
}

function deliverableOf(raw: z.infer<typeof deliverableReport>): Deliverable {
  const review = raw.visual_review;
  return {
    nativeProject: raw.native_project ?? null,
    execution: raw.execution ?? null,
    technicalAcceptance: raw.technical_acceptance ?? null,
    verified: raw.verified ?? 0,
    failed: raw.failed ?? [],
    unverified: raw.unverified ?? [],
    warnings: raw.warnings ?? [],
    visualReview: {
      status: review?.status ?? null,
      verdict: review?.verdict ?? null,
      score: review?.score ?? null,
      issues: review?.issues ?? [],
      reason: review?.reason ?? null,
    },
    previewSheet: raw.preview_sheet ?? null,
    previewModel: raw.preview_model ?? null,
    previewViews: raw.preview_views ?? {},
    application: nonEmptyOrNull(raw.application),
    source: nonEmptyOrNull(raw.source),
    artistReview: raw.artist_review ?? "PENDING",
  };
}

function receiptOf(raw: z.infer<typeof operationUsage>): Receipt {
  return {
    seconds: raw.seconds ?? null,
    jobId: raw.job_id ?? null,
    nativeRunId: raw.native_run_id ?? null,
    nativeStatus: raw.status ?? null,
    ref: raw.ref ?? null,
    verification: raw.technical_verification ?? null,
    errorCode: raw.error_code ?? null,
  };
}

function inspectionOf(raw: z.infer<typeof visualInspection>, ctx: FrameContext): InspectionItem {
  return {
    kind: "inspection",
    id: `${ctx.runId}:inspection:${ctx.eventId ?? ctx.at}`,
    runId: ctx.runId,
    createdAt: ctx.at,
    verdict: raw.verdict,
    summary: raw.summary ?? "",
    findings: (raw.findings ?? []).map((f) => ({
      aspect: f.aspect ?? "other",
      observation: f.observation ?? "",
      evidence: f.evidence ?? "",
      suggestion: f.suggestion ?? "",
      severity: f.severity,
    })),
    differences: raw.differences ?? [],
    notObservable: raw.not_observable ?? [],
    confidence: raw.confidence,
    model: raw.model ?? null,
    task: raw.task ?? "",
    sources: (raw.items ?? []).map((s) => ({
      item: s.item ?? "",
      name: s.name ?? null,
      ordinal: s.ordinal ?? null,
      attachmentId: s.attachment_id ?? null,
      path: s.path ?? null,
    })),
  };
}

// Builds the event of one named frame from its data; null when the data breaks the rule.
type Builder = (data: Record<string, unknown>, ctx: FrameContext) => Built;

function withSchema<S extends z.ZodType>(schema: S, build: (raw: z.infer<S>, ctx: FrameContext) => Built): Builder {
  return (data, ctx) => {
    const parsed = schema.safeParse(data);
    return parsed.success ? build(parsed.data, ctx) : null;
  };
}

const progressBuilder = (forcedApproval: boolean) =>
  withSchema(toolProgress, (raw, { runId, at }) => ({
    type: "tool.progress",
    runId,
    at,
    requestId: raw.request_id,
    fraction: raw.fraction,
    message: raw.message,
    phase: forcedApproval ? "awaiting_approval" : (raw.phase ?? "running"),
  }));

const BUILDERS: Readonly<Record<string, Builder>> = {
  run_started: (_data, { runId, at }) => ({ type: "run.started", runId, at }),
  run_recovered: (_data, { runId, at, texts }) => ({
    type: "notice",
    runId,
    at,
    tone: "info",
    text: texts.runRecovered,
  }),
  // Most of a history: read without a schema.
  assistant_delta: (data, { runId, at }) =>
    typeof data.text === "string" ? { type: "message.delta", runId, at, delta: data.text } : null,
  tool_requested: withSchema(toolRequested, (raw, { runId, at }) => ({
    type: "tool.requested",
    runId,
    item: newToolItem(raw.request_id, runId, raw.operation, raw.arguments ?? {}, at),
  })),
  tool_progress: progressBuilder(false),
  approval_required: progressBuilder(true),
  tool_result: withSchema(toolResult, (raw, { runId, at }) => {
    let outcome: ToolResultOutcome;
    if (raw.error) outcome = { ok: false, code: raw.error.code, message: raw.error.message };
    else if (raw.data) outcome = okOutcome(raw.data);
    else return null;
    return { type: "tool.result", runId, at, requestId: raw.request_id, outcome };
  }),
  operation_usage: withSchema(operationUsage, (raw, { runId }) => ({
    type: "tool.receipt",
    runId,
    requestId: raw.request_id,
    receipt: receiptOf(raw),
  })),
  deliverable_report: withSchema(deliverableReport, (raw, { runId }) => ({
    type: "tool.deliverable",
    runId,
    requestId: raw.request_id,
    deliverable: deliverableOf(raw),
  })),
  visual_inspection: withSchema(visualInspection, (raw, ctx) => ({
    type: "inspection",
    runId: ctx.runId,
    item: inspectionOf(raw, ctx),
  })),
  assets_permission_required: withSchema(assetsPermissionRequired, (raw, { runId, at }) => ({
    type: "assets.question",
    runId,
    at,
    requestId: raw.request_id,
    query: raw.query ?? "",
    assetKind: raw.kind,
    providers: raw.providers && raw.providers.length > 0 ? raw.providers : DEFAULT_PROVIDERS,
  })),
  assets_permission_resolved: withSchema(assetsPermissionResolved, (raw, { runId }) => ({
    type: "assets.answered",
    runId,
    requestId: raw.request_id,
    decision: raw.decision,
  })),
  asset_candidates: withSchema(assetCandidates, (raw, { runId, at }) => {
    const candidates = (raw.candidates ?? [])
      .map(parseLibraryAsset)
      .filter((asset): asset is LibraryAsset => asset !== null);
    const chosen = raw.chosen && candidates.some((c) => c.id === raw.chosen) ? raw.chosen : null;
    return { type: "assets.candidates", runId, at, query: raw.query ?? "", chosen, candidates };
  }),
  asset_used: withSchema(assetUsed, (raw, { runId, at }) => {
    const asset = parseLibraryAsset(raw.asset);
    if (!asset) return null;
    return {
      type: "assets.used",
      runId,
      at,
      asset,
      application: nonEmptyOrNull(raw.application),
      directory: nonEmptyOrNull(raw.directory),
    };
  }),
  task_list: withSchema(taskList, (raw, { runId, at }) => ({ type: "plan", runId, at, tasks: raw.tasks ?? [] })),
  run_outcome: withSchema(runOutcome, (raw, { runId, at }) => {
    if (raw.outcome === null) return null;
    return {
      type: "run.outcome",
      runId,
      at,
      outcome: raw.outcome,
      reason: raw.reason ?? null,
      ...(raw.resets_at ? { resetsAt: raw.resets_at } : {}),
      unfinished: raw.tasks?.unfinished ?? [],
    };
  }),
  run_usage: withSchema(runUsage, (raw, { runId }) => ({
    type: "run.usage",
    runId,
    usage: {
      modelCalls: raw.model_calls,
      inputTokens: raw.input_tokens,
      outputTokens: raw.output_tokens,
      toolCalls: raw.tool_calls,
    },
  })),
  run_error: (data, { runId, at, texts }) => {
    const parsed = runError.safeParse(data);
    return { type: "run.error", runId, at, message: parsed.success ? parsed.data.message : texts.runFailed };
  },
  run_finished: withSchema(runFinished, (raw, { runId, at }) => ({
    type: "run.finished",
    runId,
    at,
    status: raw.status,
  })),
};

// Turns one frame into the page's event, or null for a frame that carries none (not JSON, a bad
// envelope, data breaking its rule, or an unknown name without an id).
export function frameToRunEvent(frame: SseFrame, defaultTime: string, texts: TimelineTexts): RunEvent | null {
  let json: unknown;
  try {
    json = JSON.parse(frame.data);
  } catch {
    return null;
  }
  const envelope = envelopeOf(json);
  if (!envelope) return null;
  const eventId = frameEventId(frame.id);
  const ctx: FrameContext = {
    runId: envelope.run_id,
    at: envelope.at ?? defaultTime,
    eventId,
    texts,
  };
  const builder = Object.hasOwn(BUILDERS, frame.event) ? BUILDERS[frame.event] : undefined;
  let event: RunEvent | null;
  if (builder) event = builder(envelope.data, ctx);
  else event = eventId !== undefined ? { type: "stream.state", runId: ctx.runId, state: "live" } : null;
  if (event && eventId !== undefined) event.eventId = eventId;
  return event;
}

// True for the event types whose row carries a top-level time.
export function eventTime(event: RunEvent): string | null {
  return "at" in event ? event.at : null;
}

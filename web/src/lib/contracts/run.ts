import { z } from "zod";
import { parseContract } from "../errors";

export const RUN_STATUSES = ["running", "completed", "failed", "cancelled", "interrupted"] as const;
export const RUN_OUTCOMES = [
  "completed",
  "partial",
  "blocked",
  "budget_exhausted",
  "usage_limit",
  "failed",
  "cancelled",
  "interrupted",
] as const;
const ATTACHMENT_KINDS = ["image", "video", "audio", "document", "model", "native"] as const;

export type RunStatus = (typeof RUN_STATUSES)[number];
export type RunOutcome = (typeof RUN_OUTCOMES)[number];
export type AttachmentKind = (typeof ATTACHMENT_KINDS)[number];

export interface RunRecord {
  id: string;
  sessionId: string;
  status: RunStatus;
  outcome: RunOutcome | null;
  createdAt: string;
  finishedAt: string | null;
}

export interface MessageAttachment {
  id: string;
  name: string;
  kind: AttachmentKind;
  mediaType: string;
  bytes: number;
  sha256: string;
  ordinal: number | null;
  meta: Record<string, unknown>;
}

// Any kind of stored file the service does not know travels as "native".
export function attachmentKind(kind: string): AttachmentKind {
  return (ATTACHMENT_KINDS as readonly string[]).includes(kind) ? (kind as AttachmentKind) : "native";
}

export interface HistoryRun {
  runId: string;
  status: RunStatus;
  outcome: RunOutcome | null;
  userMessage: string | null;
  assistantMessage: string | null;
  attachments: MessageAttachment[];
}

// An outcome the page does not know reads as none rather than failing the whole payload.
const outcome = z
  .unknown()
  .optional()
  .transform((v): RunOutcome | null => ((RUN_OUTCOMES as readonly unknown[]).includes(v) ? (v as RunOutcome) : null));

// One run as the service answers it (GET of the run, the message and the cancel requests).
const runSchema = z.object({
  id: z.string().min(1),
  session_id: z.string().min(1),
  status: z.enum(RUN_STATUSES),
  outcome,
  created_at: z.string().min(1),
  finished_at: z.string().min(1).nullish(),
});

function toRunRecord(raw: z.infer<typeof runSchema>): RunRecord {
  return {
    id: raw.id,
    sessionId: raw.session_id,
    status: raw.status,
    outcome: raw.outcome,
    createdAt: raw.created_at,
    finishedAt: raw.finished_at ?? null,
  };
}

export function parseRun(payload: unknown): RunRecord {
  return toRunRecord(parseContract(runSchema, payload, "run"));
}

// NOTE: A default stands for null as well as for a missing member, as for every optional member
// of the service's payloads: the history gives an attachment's `meta` back as the message sent
// it, and one attachment sent with a null `meta` must not make the whole session unreadable.
// `ordinal` is null for a file the history did not number.
const historyAttachment = z
  .object({
    id: z.string().min(1),
    ordinal: z.number().int().nullish(),
    name: z.string(),
    kind: z.enum(ATTACHMENT_KINDS),
    media_type: z.string(),
    bytes: z.number(),
    sha256: z.string(),
    meta: z.record(z.string(), z.unknown()).nullish(),
  })
  .transform((a): MessageAttachment => ({
    id: a.id,
    name: a.name,
    kind: a.kind,
    mediaType: a.media_type,
    bytes: a.bytes,
    sha256: a.sha256,
    ordinal: a.ordinal ?? null,
    meta: a.meta ?? {},
  }));

// NOTE: A history that breaks its rules fails whole, damaged entries included: skipping one
// would make a run vanish from the conversation without a sign, where a failure is shown with
// "Try again".
const historySchema = z.array(
  z
    .object({
      run_id: z.string().min(1),
      status: z.enum(RUN_STATUSES),
      outcome,
      user_message: z.string().nullable(),
      assistant_message: z.string().nullable(),
      attachments: z.array(historyAttachment).nullish(),
    })
    .transform((h): HistoryRun => ({
      runId: h.run_id,
      status: h.status,
      outcome: h.outcome,
      userMessage: h.user_message,
      assistantMessage: h.assistant_message,
      attachments: h.attachments ?? [],
    })),
);

export function parseSessionHistory(payload: unknown): HistoryRun[] {
  return parseContract(historySchema, payload, "session history");
}

export type ReasoningLevel = "low" | "medium" | "high";

export interface AgentModel {
  id: string;
  label: string;
  maker: string;
  reasoning: boolean;
  inputs: string[];
}

export interface AgentModels {
  models: AgentModel[];
  defaultModel: string;
  reasoningLevels: ReasoningLevel[];
  defaultReasoning: ReasoningLevel | null;
}

const level = z.enum(["low", "medium", "high"]);
const modelsSchema = z.object({
  models: z.array(z.string()),
  default_model: z.string(),
  reasoning_levels: z.array(level),
  default_reasoning: level.nullable(),
  details: z
    .array(
      z.object({
        id: z.string(),
        label: z.string(),
        maker: z.string(),
        reasoning: z.boolean(),
        inputs: z.array(z.string()).default(["text"]),
      }),
    )
    .default([]),
});

export function parseAgentModels(payload: unknown): AgentModels {
  const m = parseContract(modelsSchema, payload, "agent models");
  const details = new Map(m.details.map((d) => [d.id, d]));
  return {
    models: m.models.map((id) => details.get(id) ?? { id, label: id, maker: "", reasoning: true, inputs: ["text"] }),
    defaultModel: m.default_model,
    reasoningLevels: m.reasoning_levels,
    defaultReasoning: m.default_reasoning,
  };
}

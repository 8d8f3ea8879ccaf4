import { z } from "zod";
import { ATTACHMENT_KINDS, RUN_OUTCOMES, RUN_STATUSES, type MessageAttachment, type RunOutcome, type RunStatus } from "./types";

// A payload check that throws the page's contract error naming the payload; the client passes
// its own (`parseContract`).
export type ContractParser = <S extends z.ZodType>(schema: S, payload: unknown, what: string) => z.infer<S>;

const outcome = z.enum(RUN_OUTCOMES).nullable().catch(null).optional();

export const runSchema = z.object({
  id: z.string().min(1),
  session_id: z.string().min(1),
  status: z.enum(RUN_STATUSES),
  outcome,
  created_at: z.string().min(1),
  finished_at: z.string().min(1).nullable().optional(),
});

export interface RunRecord {
  id: string;
  sessionId: string;
  status: RunStatus;
  outcome: RunOutcome | null;
  createdAt: string;
  finishedAt: string | null;
}

export function parseRun(payload: unknown, parse: ContractParser): RunRecord {
  const raw = parse(runSchema, payload, "run");
  return {
    id: raw.id,
    sessionId: raw.session_id,
    status: raw.status,
    outcome: raw.outcome ?? null,
    createdAt: raw.created_at,
    finishedAt: raw.finished_at ?? null,
  };
}

const attachmentSchema = z.object({
  id: z.string().min(1),
  ordinal: z.number().int(),
  name: z.string(),
  kind: z.enum(ATTACHMENT_KINDS),
  media_type: z.string(),
  bytes: z.number(),
  sha256: z.string(),
  meta: z.record(z.string(), z.unknown()).nullish(),
});

export const historySchema = z.array(
  z.object({
    run_id: z.string().min(1),
    status: z.enum(RUN_STATUSES),
    outcome,
    user_message: z.string().nullable(),
    assistant_message: z.string().nullable(),
    attachments: z.array(attachmentSchema).nullish(),
  }),
);

export interface HistoryRun {
  runId: string;
  status: RunStatus;
  outcome: RunOutcome | null;
  userMessage: string | null;
  assistantMessage: string | null;
  attachments: MessageAttachment[];
}

export function parseHistory(payload: unknown, parse: ContractParser): HistoryRun[] {
  return parse(historySchema, payload, "session history").map((entry) => ({
    runId: entry.run_id,
    status: entry.status,
    outcome: entry.outcome ?? null,
    userMessage: entry.user_message,
    assistantMessage: entry.assistant_message,
    attachments: (entry.attachments ?? []).map((a) => ({
      id: a.id,
      name: a.name,
      kind: a.kind,
      mediaType: a.media_type,
      bytes: a.bytes,
      sha256: a.sha256,
      ordinal: a.ordinal,
      meta: a.meta ?? {},
    })),
  }));
}

export function runPath(runId: string): string {
  return `/v1/runs/${encodeURIComponent(runId)}`;
}

export function historyPath(sessionId: string): string {
  return `/v1/sessions/${encodeURIComponent(sessionId)}/history?limit=100`;
}

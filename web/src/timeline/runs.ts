import type { z } from "zod";
import { historySchema, runSchema, toHistoryRuns, toRunRecord, type HistoryRun, type RunRecord } from "../lib/contracts/run";

export type { HistoryRun, RunRecord };

// A payload check that throws the page's contract error naming the payload; the client passes
// its own (`parseContract`).
export type ContractParser = <S extends z.ZodType>(schema: S, payload: unknown, what: string) => z.infer<S>;

export function parseRun(payload: unknown, parse: ContractParser): RunRecord {
  return toRunRecord(parse(runSchema, payload, "run"));
}

export function parseHistory(payload: unknown, parse: ContractParser): HistoryRun[] {
  return toHistoryRuns(parse(historySchema, payload, "session history"));
}

export function runPath(runId: string): string {
  return `/v1/runs/${encodeURIComponent(runId)}`;
}

export function historyPath(sessionId: string): string {
  return `/v1/sessions/${encodeURIComponent(sessionId)}/history?limit=100`;
}

import { z } from "zod";
import type { ContractParser } from "../timeline/runs";
import {
  isValidRename,
  newSessionTitle,
  sessionRequests,
  sessionSchema,
  SESSION_TITLE_MAX,
  toSessionRecord,
  type ApiRequest,
  type SessionRecord,
} from "../lib/contracts/session";

export { isValidRename, newSessionTitle, sessionRequests, sessionSchema, toSessionRecord, type ApiRequest, type SessionRecord };

export function parseSession(payload: unknown, parse: ContractParser): SessionRecord {
  return toSessionRecord(parse(sessionSchema, payload, "session"));
}

// One bad element fails the whole list, named as the element that failed.
export function parseSessionList(payload: unknown, parse: ContractParser): SessionRecord[] {
  return parse(z.array(z.unknown()), payload, "session list").map((element) => parseSession(element, parse));
}

export const TITLE_MAX = SESSION_TITLE_MAX;

// What a rename field's commit sends: the trimmed value when it is a real change, else nothing.
export function renameCommit(value: string, current: string): string | null {
  const trimmed = value.trim();
  return isValidRename(trimmed) && trimmed !== current ? trimmed : null;
}

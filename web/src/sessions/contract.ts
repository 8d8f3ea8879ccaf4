import { z } from "zod";
import type { ContractParser } from "../timeline/runs";
import { sessionSchema, SESSION_TITLE_MAX, toSessionRecord, type SessionRecord } from "../lib/contracts/session";

export { sessionSchema, toSessionRecord, type SessionRecord };

export function parseSession(payload: unknown, parse: ContractParser): SessionRecord {
  return toSessionRecord(parse(sessionSchema, payload, "session"));
}

// One bad element fails the whole list, named as the element that failed.
export function parseSessionList(payload: unknown, parse: ContractParser): SessionRecord[] {
  return parse(z.array(z.unknown()), payload, "session list").map((element) => parseSession(element, parse));
}

export const TITLE_MAX = SESSION_TITLE_MAX;

function firstCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join("");
}

// The title a new session is created with: trimmed, at most 120 characters, never empty.
export function newSessionTitle(title: string, untitled: string): string {
  const trimmed = firstCharacters(title.trim(), TITLE_MAX);
  return trimmed === "" ? untitled : trimmed;
}

// A rename is sent only with 1 to 120 characters after trimming.
export function isValidRename(title: string): boolean {
  const length = Array.from(title.trim()).length;
  return length >= 1 && length <= TITLE_MAX;
}

// What a rename field's commit sends: the trimmed value when it is a real change, else nothing.
export function renameCommit(value: string, current: string): string | null {
  const trimmed = value.trim();
  return isValidRename(trimmed) && trimmed !== current ? trimmed : null;
}

export interface ApiRequest {
  method: "GET" | "POST" | "PATCH" | "DELETE";
  path: string;
  body: unknown;
}

const sessionPath = (id: string) => `/v1/sessions/${encodeURIComponent(id)}`;

export const sessionRequests = {
  list: (): ApiRequest => ({ method: "GET", path: "/v1/sessions?limit=100", body: null }),
  create: (input: { title: string; deviceId: string | null; workspaceId: string | null }, untitled: string): ApiRequest => ({
    method: "POST",
    path: "/v1/sessions",
    body: { title: newSessionTitle(input.title, untitled), device_id: input.deviceId, workspace_id: input.workspaceId },
  }),
  rename: (id: string, title: string): ApiRequest => {
    if (!isValidRename(title)) throw new RangeError("A session name has 1 to 120 characters.");
    return { method: "PATCH", path: sessionPath(id), body: { title: title.trim() } };
  },
  remove: (id: string): ApiRequest => ({ method: "DELETE", path: sessionPath(id), body: null }),
};

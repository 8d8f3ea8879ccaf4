import { z } from "zod";
import type { JsonValue } from "../../bindings";
import { KorimelApiError, parseContract } from "../errors";

// One session as the service answers it (list element, create and rename), checked member by
// member, and as the page keeps it.
const sessionSchema = z.object({
  id: z.string().min(1),
  title: z.string(),
  device_id: z.string().min(1).nullable(),
  workspace_id: z.string().min(1),
  created_at: z.string().min(1),
  running: z.boolean().nullish(),
});

export interface SessionRecord {
  id: string;
  title: string;
  deviceId: string | null;
  workspaceId: string;
  application: string | null;
  createdAt: string;
  updatedAt: string;
  running?: boolean;
}

function toSessionRecord(raw: z.infer<typeof sessionSchema>): SessionRecord {
  return {
    id: raw.id,
    title: raw.title,
    deviceId: raw.device_id,
    workspaceId: raw.workspace_id,
    application: null,
    createdAt: raw.created_at,
    updatedAt: raw.created_at,
    ...(typeof raw.running === "boolean" ? { running: raw.running } : {}),
  };
}

export function parseSession(payload: unknown): SessionRecord {
  return toSessionRecord(parseContract(sessionSchema, payload, "session"));
}

// One bad element fails the whole list, named as the element that failed.
export function parseSessionList(payload: unknown): SessionRecord[] {
  return parseContract(z.array(z.unknown()), payload, "session list").map(parseSession);
}

// The row's spinner: the list's own flag when the service sent one, else the page's.
export function isSessionRunning(session: SessionRecord, runningSessions: Readonly<Record<string, boolean>>): boolean {
  return session.running ?? runningSessions[session.id] === true;
}

export const SESSION_TITLE_MAX = 120;

// Titles are counted in characters, never in UTF-16 units: a cut must not split an emoji.
function firstCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join("");
}

// The title a new session is created with: trimmed, at most 120 characters, never empty.
export function newSessionTitle(title: string, untitled: string): string {
  const trimmed = firstCharacters(title.trim(), SESSION_TITLE_MAX);
  return trimmed === "" ? untitled : trimmed;
}

// A rename is sent only with 1 to 120 characters after trimming.
export function isValidRename(title: string): boolean {
  const length = Array.from(title.trim()).length;
  return length >= 1 && length <= SESSION_TITLE_MAX;
}

export interface ApiRequest {
  method: "GET" | "POST" | "PATCH" | "DELETE";
  path: string;
  body: JsonValue | null;
}

// The most sessions one list answer holds; a shorter answer holds every session of the account.
export const SESSION_LIST_LIMIT = 100;

const sessionPath = (id: string) => `/v1/sessions/${encodeURIComponent(id)}`;

// The service's session requests, as the client sends them.
export const sessionRequests = {
  list: (): ApiRequest => ({ method: "GET", path: `/v1/sessions?limit=${SESSION_LIST_LIMIT}`, body: null }),
  create: (
    input: { title: string; deviceId: string | null; workspaceId: string | null },
    untitled: string,
  ): ApiRequest => ({
    method: "POST",
    path: "/v1/sessions",
    body: { title: newSessionTitle(input.title, untitled), device_id: input.deviceId, workspace_id: input.workspaceId },
  }),
  rename: (id: string, title: string): ApiRequest => {
    if (!isValidRename(title)) {
      throw new KorimelApiError(`A session title has 1 to ${SESSION_TITLE_MAX} characters.`, "validation");
    }
    return { method: "PATCH", path: sessionPath(id), body: { title: title.trim() } };
  },
  remove: (id: string): ApiRequest => ({ method: "DELETE", path: sessionPath(id), body: null }),
};

import { z } from "zod";
import { parseContract } from "../errors";

// One session as the service answers it (list element, create and rename), checked member by
// member, and as the page keeps it.
export const sessionSchema = z.object({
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

export function toSessionRecord(raw: z.infer<typeof sessionSchema>): SessionRecord {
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

export const SESSION_TITLE_MAX = 120;

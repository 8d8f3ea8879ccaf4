import { z } from "zod";
import { parseContract } from "../errors";

// A session as the page keeps it; the service's payload is checked member by member.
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

const sessionSchema = z.object({
  id: z.string().min(1),
  title: z.string(),
  device_id: z.string().min(1).nullable(),
  workspace_id: z.string().min(1),
  created_at: z.string().min(1),
  running: z.boolean().optional(),
});

function toRecord(s: z.output<typeof sessionSchema>): SessionRecord {
  const record: SessionRecord = {
    id: s.id,
    title: s.title,
    deviceId: s.device_id,
    workspaceId: s.workspace_id,
    application: null,
    createdAt: s.created_at,
    updatedAt: s.created_at,
  };
  if (s.running !== undefined) record.running = s.running;
  return record;
}

export function parseSession(payload: unknown): SessionRecord {
  return toRecord(parseContract(sessionSchema, payload, "session"));
}

export function parseSessionList(payload: unknown): SessionRecord[] {
  const list = parseContract(z.array(z.unknown()), payload, "session list");
  return list.map(parseSession);
}

export const SESSION_TITLE_MAX = 120;

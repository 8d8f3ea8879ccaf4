import { z } from "zod";
import type { ContractParser } from "../timeline/runs";

export const deviceSchema = z.object({
  id: z.string().min(1),
  name: z.string(),
  created_at: z.string().min(1),
  workspace_id: z.string().min(1).nullish(),
});

// One computer of the account; it is online while it works for a project folder.
export interface Device {
  id: string;
  name: string;
  createdAt: string;
  workspaceId: string | null;
  status: "online" | "offline";
}

export function parseDevices(payload: unknown, parse: ContractParser): Device[] {
  return parse(z.array(z.unknown()), payload, "device list").map((element) => {
    const raw = parse(deviceSchema, element, "device");
    const workspaceId = raw.workspace_id ?? null;
    return { id: raw.id, name: raw.name, createdAt: raw.created_at, workspaceId, status: workspaceId ? "online" : "offline" };
  });
}

export const DEVICES_PATH = "/v1/devices?limit=100";

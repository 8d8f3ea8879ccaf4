import { z } from "zod";
import { parseContract } from "../errors";

// One computer of the account; it is online while it works for a project folder.
export interface Device {
  id: string;
  name: string;
  createdAt: string;
  workspaceId: string | null;
  status: "online" | "offline";
}

const deviceSchema = z.object({
  id: z.string().min(1),
  name: z.string(),
  created_at: z.string().min(1),
  workspace_id: z.string().min(1).nullish(),
});

export function parseDeviceList(payload: unknown): Device[] {
  const list = parseContract(z.array(z.unknown()), payload, "device list");
  return list.map((item) => {
    const d = parseContract(deviceSchema, item, "device");
    const workspaceId = d.workspace_id ?? null;
    return { id: d.id, name: d.name, createdAt: d.created_at, workspaceId, status: workspaceId ? "online" : "offline" };
  });
}

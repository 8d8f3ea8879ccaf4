import { ConnectAbandoned } from "../computer/connect";
import type { SessionRecord } from "../lib/contracts/session";

export type SessionTarget =
  | { kind: "local"; workspaceId: string | null }
  | { kind: "device"; deviceId: string }
  | { kind: "demo" };

export const PLACE_LOCAL = "__local__";
export const PLACE_DEMO = "__demo__";
export const FOLDER_NEW = "__new__";

// The dialog's two choices as a target.
export function sessionTarget(place: string, folder: string): SessionTarget {
  if (place === PLACE_DEMO) return { kind: "demo" };
  if (place === PLACE_LOCAL) return { kind: "local", workspaceId: folder === FOLDER_NEW ? null : folder };
  return { kind: "device", deviceId: place };
}

export interface CreateSessionDeps {
  createSession(input: { title: string; deviceId: string | null; workspaceId: string | null }): Promise<SessionRecord>;
  createWorkspace(name: string): Promise<{ id: string }>;
  // Told of a folder made for this session, so that trying again uses it instead of a second one.
  onFolderCreated(workspaceId: string): void;
  invalidateWorkspaces(): void;
  // Rejects with `ConnectAbandoned` once `signal` aborts.
  ensureExecutorConnected(workspaceId: string, signal: AbortSignal): Promise<{ device_id: string | null }>;
  // Told while the wait for this computer lasts: the one step the artist may give up.
  onConnecting(connecting: boolean): void;
  // The text of `ko.newSession.untitled`.
  untitled: string;
}

// Creating a session is not idempotent: a retry after a lost answer makes a second session (and
// with a new folder a second folder and a second wait), so the mutation that runs this never
// retries.
export const CREATE_SESSION_RETRY = false;

// An aborted `signal` gives up the wait for this computer; nothing is created after it.
export async function createSessionFor(deps: CreateSessionDeps, title: string, target: SessionTarget, signal: AbortSignal = new AbortController().signal): Promise<SessionRecord> {
  if (target.kind === "demo") return deps.createSession({ title, deviceId: null, workspaceId: null });
  if (target.kind === "device") return deps.createSession({ title, deviceId: target.deviceId, workspaceId: null });
  let workspaceId = target.workspaceId;
  if (workspaceId === null) {
    const name = title.trim() === "" ? deps.untitled : title.trim();
    workspaceId = (await deps.createWorkspace(name)).id;
    deps.onFolderCreated(workspaceId);
    deps.invalidateWorkspaces();
  }
  if (signal.aborted) throw new ConnectAbandoned("The connection was abandoned.");
  deps.onConnecting(true);
  let status: { device_id: string | null };
  try {
    status = await deps.ensureExecutorConnected(workspaceId, signal);
  } finally {
    deps.onConnecting(false);
  }
  // A wait that ended as it was given up still gives it up.
  if (signal.aborted) throw new ConnectAbandoned("The connection was abandoned.");
  return deps.createSession({ title, deviceId: status.device_id, workspaceId });
}

export interface DeviceChoice {
  id: string;
  name: string;
}

// The computers offered under "Where": online ones other than this computer.
export function otherOnlineDevices(
  devices: readonly { id: string; name: string; status: "online" | "offline" }[],
  thisDeviceId: string | null,
): DeviceChoice[] {
  return devices.filter((d) => d.status === "online" && d.id !== thisDeviceId).map(({ id, name }) => ({ id, name }));
}

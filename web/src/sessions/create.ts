import type { SessionRecord } from "../lib/contracts/session";

export type SessionTarget =
  { kind: "local"; workspaceId: string | null } | { kind: "device"; deviceId: string } | { kind: "demo" };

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
  // A request of no consequence, which the service refuses as it would refuse the session (this
  // version too old, the account signed out) before a folder is made or the executor moved.
  serviceAccepts(): Promise<void>;
  createSession(input: { title: string; deviceId: string | null; workspaceId: string | null }): Promise<SessionRecord>;
  createWorkspace(name: string): Promise<{ id: string }>;
  // Told of a folder made for this session, so that trying again uses it instead of a second one.
  onFolderCreated(workspaceId: string): void;
  invalidateWorkspaces(): void;
  ensureExecutorConnected(workspaceId: string): Promise<{ device_id: string | null }>;
  // Told while the wait for this computer lasts.
  onConnecting(connecting: boolean): void;
  // The text of `ko.newSession.untitled`.
  untitled: string;
}

// One press of "Create session"; a second attempt of the same press reuses the folder the first
// one made.
export interface CreateRequest {
  title: string;
  target: SessionTarget;
  madeFolder: string | null;
}

export function createRequest(title: string, target: SessionTarget): CreateRequest {
  return { title, target, madeFolder: null };
}

export async function createSessionFor(deps: CreateSessionDeps, request: CreateRequest): Promise<SessionRecord> {
  const { title, target } = request;
  if (target.kind === "demo") return deps.createSession({ title, deviceId: null, workspaceId: null });
  if (target.kind === "device") return deps.createSession({ title, deviceId: target.deviceId, workspaceId: null });
  await deps.serviceAccepts();
  let workspaceId = target.workspaceId ?? request.madeFolder;
  if (workspaceId === null) {
    const name = title.trim() === "" ? deps.untitled : title.trim();
    workspaceId = (await deps.createWorkspace(name)).id;
    request.madeFolder = workspaceId;
    deps.onFolderCreated(workspaceId);
    deps.invalidateWorkspaces();
  }
  deps.onConnecting(true);
  let status: { device_id: string | null };
  try {
    status = await deps.ensureExecutorConnected(workspaceId);
  } finally {
    deps.onConnecting(false);
  }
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

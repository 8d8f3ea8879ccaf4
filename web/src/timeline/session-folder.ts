import { useQuery } from "@tanstack/react-query";
import type { Workspace } from "../bindings";
import { sessionListQuery } from "../lib/queries/session";
import { useWorkspaces } from "../lib/executor";
import { useWorkspaceStore } from "../lib/stores/workspace-store";

// The open session and its project folder when that folder is on this computer.
export function useOpenSessionFolder(): { sessionId: string | null; folder: Workspace | null } {
  const sessionId = useWorkspaceStore((s) => s.activeSessionId);
  const sessions = useQuery(sessionListQuery);
  const folders = useWorkspaces();
  const workspaceId = sessions.data?.find((s) => s.id === sessionId)?.workspaceId;
  const folder = folders.data?.workspaces.find((w) => w.id === workspaceId) ?? null;
  return { sessionId, folder };
}

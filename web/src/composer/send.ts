import type { QueryClient } from "@tanstack/react-query";
import type { Workspace, WorkspaceList } from "../bindings";
import { connectExecutorFor } from "../computer/hooks";
import { getClient, type SendOptions, type WireAttachment } from "../lib/client";
import { isUpdateRequiredError, isUsageRefusal } from "../lib/errors";
import { restoredDraft } from "./rules";
import { workspaceListQuery } from "../lib/executor";

export interface Outgoing {
  sessionId: string;
  workspaceId: string | null;
  text: string;
  options: Pick<SendOptions, "model" | "reasoning">;
  attachments: WireAttachment[];
}

export interface SendDeps {
  listWorkspaces(): Promise<WorkspaceList>;
  // Connects the executor for the folder; waits while another session's run works there.
  ensureExecutorConnected(folderId: string): Promise<unknown>;
  sendMessage(
    sessionId: string,
    text: string,
    options: SendOptions,
    attachments: WireAttachment[],
  ): Promise<{ runId: string }>;
}

// The page's own: the folder list as cached, and the connection that waits for another
// session's run on this computer before it switches the executor's folder.
export function liveSendDeps(client: QueryClient): SendDeps {
  return {
    listWorkspaces: () => client.fetchQuery(workspaceListQuery),
    ensureExecutorConnected: (folderId) => connectExecutorFor(folderId, client),
    sendMessage: (...args) => getClient().sendMessage(...args),
  };
}

// Connects this computer when the session's folder is here, then sends with the folder's
// asset-library setting.
export async function sendOutgoing(deps: SendDeps, out: Outgoing): Promise<{ runId: string }> {
  let folder: Workspace | null = null;
  if (out.workspaceId !== null) {
    const list = await deps.listWorkspaces();
    folder = list.workspaces.find((w) => w.id === out.workspaceId) ?? null;
  }
  if (folder) await deps.ensureExecutorConnected(folder.id);
  return deps.sendMessage(
    out.sessionId,
    out.text,
    { ...out.options, assets: folder?.assets ?? "ask" },
    out.attachments,
  );
}

export interface FailureDeps {
  draft(): string;
  setDraft(text: string): void;
  // Fetches the billing summary afresh; answers whether it now blocks sending.
  refreshBillingBlocked(): Promise<boolean>;
  markUpdateRequired(): void;
  warnRefused(): void;
  showError(error: unknown): void;
}

export async function sendFailed(deps: FailureDeps, sent: string, error: unknown): Promise<void> {
  if (sent !== "") deps.setDraft(restoredDraft(sent, deps.draft()));
  if (isUsageRefusal(error)) {
    if (!(await deps.refreshBillingBlocked().catch(() => false))) deps.warnRefused();
    return;
  }
  if (isUpdateRequiredError(error)) deps.markUpdateRequired();
  deps.showError(error);
}

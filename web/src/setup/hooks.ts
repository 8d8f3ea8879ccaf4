import { type QueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import type { SetupStatus } from "../bindings";
import { markChangeToApply, useAppsStore } from "../computer/apps-store";
import { connectExecutorFor } from "../computer/hooks";
import { getClient } from "../lib/client";
import { setupStatusQuery } from "../lib/queries/setup";
import { computerName } from "../lib/host";
import { i18next } from "../lib/i18n";
import { queryClient as sharedQueryClient } from "../lib/query";
import { useSetupStatus } from "../apps/hooks";
import { useSessionList } from "../sessions/hooks";
import { preparations } from "./prepare";
import { workspaceListQuery } from "../lib/executor";

export { useSetupStatus };

// Every setup command answers the whole status, which replaces the cached one.
export function keepStatus(client: QueryClient, status: SetupStatus | null): void {
  if (status) client.setQueryData(setupStatusQuery.queryKey, status);
}

// "Set up later", Escape and "Start working" end the same way: both the setup and the notice of
// the Apps screen count as seen.
export async function finishSetup(client: QueryClient): Promise<void> {
  useAppsStore.getState().setSetupOpen(false);
  const setup = getClient().setup;
  try {
    await setup.markSeen("setup");
    keepStatus(client, await setup.markSeen("notice"));
  } catch {
    // Nothing to mend: the flow shows again on the next start.
  }
}

// The computer's registration and the first project, each made once per page load.
let prepared: ReturnType<typeof preparations> | null = null;
export function setupPreparations(client: QueryClient = sharedQueryClient) {
  const executor = () => getClient().executor;
  prepared ??= preparations({
    computerName: () => computerName(),
    registerComputer: (name) => getClient().setup.registerComputer(name),
    listFolders: () => executor().listWorkspaces(),
    createFolder: (name) => executor().createWorkspace(name),
    setPolicy: (id, policy) => executor().setApprovalPolicy(id, policy),
    refreshFolders: () => void client.invalidateQueries({ queryKey: workspaceListQuery.queryKey, exact: true }),
    connect: (id) => connectExecutorFor(id, client),
    markChangeToApply,
    firstProjectName: () => i18next.t("ko.setup.firstProject"),
  });
  return prepared;
}

export type FirstRun = "deciding" | "open" | "closed";

// Opens the flow for a new account without sessions; an account that has some never sees it,
// and its setup counts as seen without a word. Answers whether the flow shows, once that is known.
export function useFirstRunTrigger(client: QueryClient): FirstRun {
  const status = useSetupStatus();
  const sessions = useSessionList();
  const open = useAppsStore((s) => s.setupOpen);
  const seen = status.data?.setup_seen;
  const count = sessions.data?.length;
  useEffect(() => {
    if (seen !== false || count === undefined) return;
    if (count === 0) {
      useAppsStore.getState().setSetupOpen(true);
      return;
    }
    void getClient()
      .setup.markSeen("setup")
      .then((answer) => keepStatus(client, answer))
      .catch(() => undefined);
  }, [seen, count, client]);
  // Once shown, closing the flow decides it, whether or not its status has been saved yet.
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (open) setShown(true);
  }, [open]);
  if (open) return "open";
  if (shown) return "closed";
  // Without the status or the list there is nothing to decide on: the panels show what failed.
  if (status.isError || sessions.isError || seen === true || (count !== undefined && count > 0)) return "closed";
  return "deciding";
}

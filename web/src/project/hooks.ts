import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import type { Workspace } from "../bindings";
import { markChangeToApply } from "../computer/apps-store";
import { getClient } from "../lib/client";
import { showError } from "../lib/notify";
import { workspaceListQuery } from "../lib/executor";

// The project folders as they are on disk now: a folder moved away since the last look must not
// be offered as there.
export function useFoldersAsShown() {
  return useQuery({ ...workspaceListQuery, refetchOnMount: "always" });
}

// A change of a project folder; it marks the list stale on success and shows its failure.
function useFolderChange<A>(run: (arg: A) => Promise<Workspace | null | void>, restarts: boolean, retry = true) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: run,
    retry: retry ? 1 : false,
    onSuccess: () => {
      void client.invalidateQueries({ queryKey: workspaceListQuery.queryKey, exact: true });
      if (restarts) markChangeToApply();
    },
    onError: showError,
  });
}

export function useFolderChanges() {
  const executor = getClient().executor;
  return {
    // A cancelled dialog answers null and still counts as a change to apply.
    // NOTE: Never retried: a pick shows the folder dialog, and a refused one would reopen by itself.
    pick: useFolderChange(() => executor.pickWorkspace(), true, false),
    select: useFolderChange((id: string) => executor.selectWorkspace(id), true),
    remove: useFolderChange((id: string) => executor.removeWorkspace(id), false),
    policy: useFolderChange(
      ({ id, ask }: { id: string; ask: boolean }) => executor.setApprovalPolicy(id, ask ? "ask" : "allow"),
      true,
    ),
    scripts: useFolderChange(({ id, on }: { id: string; on: boolean }) => executor.setScripts(id, on), true),
    // The asset choice goes with each message; the executor need not restart for it.
    assets: useFolderChange(
      ({ id, assets }: { id: string; assets: "ask" | "always" | "never" }) => executor.setAssets(id, assets),
      false,
    ),
  };
}

import { useMutation, useQueryClient } from "@tanstack/react-query";
import { RotateCw } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import { showError } from "../lib/notify";
import { useUpdateStore } from "../lib/stores/update-store";
import { useAppsStore } from "./apps-store";
import { activeFolder, reconnect, useExecutorStatus, useWorkspaces } from "./hooks";
import { computerRow, type DotTone, type IssueAction } from "./status";
import { workspaceListQuery } from "../lib/executor";

const DOT_CLASS: Readonly<Record<DotTone, string>> = {
  active: "bg-accent",
  ok: "bg-emerald-500",
  error: "bg-danger",
};

// This computer's state, its problem and the one action that mends it.
export function ComputerRow() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const status = useExecutorStatus();
  const folders = useWorkspaces();
  const reconnecting = useAppsStore((s) => s.reconnecting);
  const waitingForRun = useAppsStore((s) => s.waitingForRun);
  const apply = useAppsStore((s) => s.apply);
  // Shows the folder dialog: a retry would reopen it by itself after a refusal.
  const force = useUpdateStore((s) => s.force);
  const pick = useMutation({
    mutationFn: () => getClient().executor.pickWorkspace(),
    retry: false,
    onSuccess: () => client.invalidateQueries({ queryKey: workspaceListQuery.queryKey, exact: true }),
    onError: showError,
  });

  // Whether the folder is still there is looked at again whenever the executor's state changes.
  const state = status.data?.state;
  const { refetch } = folders;
  useEffect(() => {
    if (state) void refetch();
  }, [state, refetch]);

  if (status.isPending) return null;
  const folder = activeFolder(folders.data);
  const row = computerRow({
    snapshot: status.data ?? null,
    hasActiveFolder: folder !== null,
    activeFolderMissing: folder?.available === false,
    reconnecting,
    apply,
    pickPending: pick.isPending,
    waitingForRun,
  });

  const act = (action: IssueAction) => {
    if (action === "reconnect") void reconnect(client);
    else if (action === "choose_folder") pick.mutate();
    // The tools no longer match the service's catalog: the required-update flow takes over.
    else force("catalog");
  };

  return (
    <div
      className="mx-2 mb-1 rounded-lg border border-line bg-surface px-3 py-2"
      data-testid="computer-row"
      data-state={row.state}
    >
      <div className="flex min-h-7 items-center gap-2.5">
        <span
          className={`h-2 w-2 shrink-0 rounded-full ${DOT_CLASS[row.dot]} ${row.pulsing ? "animate-pulse" : ""}`}
          aria-hidden
        />
        <span className="min-w-0 flex-1 leading-tight">
          <span className="block truncate text-[13px] font-medium text-ink">{t("ko.computer.thisComputer")}</span>
          <span className="block truncate text-xs text-ink-muted" role="status" data-testid="computer-state">
            {t(row.stateKey)}
          </span>
        </span>
        {row.action && row.actionKey && (
          <button
            type="button"
            className="flex h-7 shrink-0 items-center gap-1.5 rounded-md border border-line px-2 text-xs font-medium text-ink outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-50"
            disabled={row.actionDisabled}
            onClick={() => act(row.action!)}
            data-testid="computer-action"
          >
            {row.action === "reconnect" && (
              <RotateCw className={`h-3.5 w-3.5 ${reconnecting ? "animate-spin" : ""}`} aria-hidden />
            )}
            {t(row.actionKey)}
          </button>
        )}
      </div>
      {row.issueKey && (
        <p className="mt-1.5 text-xs text-danger" role="alert" data-testid="computer-issue">
          {t(row.issueKey)}
        </p>
      )}
      {row.hintKey && (
        <p className="mt-1.5 text-xs text-ink-muted" data-testid="computer-hint">
          {t(row.hintKey)}
        </p>
      )}
      {row.noteKey && (
        <p className="mt-1.5 text-xs text-ink-muted" role="status" data-testid="computer-note">
          {t(row.noteKey)}
        </p>
      )}
    </div>
  );
}

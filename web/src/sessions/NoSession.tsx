import { useTranslation } from "react-i18next";
import { useExecutorStatus } from "../computer/hooks";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { useSessionList } from "./hooks";
import { openSessionId } from "./rules";
import { newSessionHint } from "./SessionSidebar";

// The open session's id, or null when the middle pane has none to show.
export function useOpenSessionId(): string | null {
  const view = useWorkspaceStore((s) => s.view);
  const active = useWorkspaceStore((s) => s.activeSessionId);
  const list = useSessionList();
  return openSessionId(view, active, list.data);
}

// The middle pane with no session open: how to start one, and the way to the apps while the
// computer's executor is not running.
export function NoSessionPane() {
  const { t } = useTranslation();
  const openNew = useUiStore((s) => s.setNewSessionOpen);
  const setView = useWorkspaceStore((s) => s.setView);
  const state = useExecutorStatus().data?.state;
  const button = "h-8 rounded-md px-3 text-sm font-medium outline-none focus-visible:ring-2 focus-visible:ring-focus";
  return (
    <main
      className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 px-8 text-center"
      data-testid="no-session"
    >
      <img src="/korimel.svg" alt="" className="mb-2 h-10 w-10 opacity-80" />
      <h2 className="text-base font-semibold text-ink">{t("ko.session.noneTitle")}</h2>
      <p className="max-w-xs text-sm text-ink-muted">{t("ko.session.noneSelected")}</p>
      <div className="mt-3 flex flex-wrap items-center justify-center gap-2">
        <button
          type="button"
          className={`${button} flex items-center gap-2 bg-accent text-accent-ink hover:opacity-90`}
          onClick={() => openNew(true)}
          data-testid="no-session-new"
        >
          {t("ko.sidebar.newSession")}
          <kbd className="font-sans text-xs opacity-90" dir="ltr">
            {newSessionHint()}
          </kbd>
        </button>
        {(state === "stopped" || state === "error") && (
          <button
            type="button"
            className={`${button} border border-line text-ink hover:bg-surface-hover`}
            onClick={() => setView("apps")}
            data-testid="no-session-apps"
          >
            {t("ko.session.setUpComputer")}
          </button>
        )}
      </div>
    </main>
  );
}

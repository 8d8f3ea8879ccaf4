import { useQuery } from "@tanstack/react-query";
import { WifiOff } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { sessionListQuery } from "../lib/queries/session";
import { errorBoxText } from "../lib/errors";
import { useComposerStore } from "../lib/stores/composer-store";
import { applicationLabel } from "./activity";
import { prepareAnswers } from "./markdown/load";
import { exampleKeys } from "./examples";
import { TimelineView } from "./TimelineView";
import { useTimeline } from "./use-timeline";
export { useRunState } from "./use-timeline";

export function SessionTitle({ sessionId }: { sessionId: string }) {
  const sessions = useQuery(sessionListQuery);
  const session = sessions.data?.find((s) => s.id === sessionId);
  return (
    <>
      <h1 className="min-w-0 truncate px-1.5 text-[13px] font-medium text-ink" data-testid="session-title" dir="auto">
        {session?.title ?? ""}
      </h1>
      {session?.application && (
        <span className="shrink-0 text-xs text-ink-muted" data-testid="session-app">
          {applicationLabel(session.application)}
        </span>
      )}
    </>
  );
}

// The run status at the end of the session's header: "Working" while the run is followed, the
// follow trouble when there is one, nothing without an active run.
export function RunStatusBadge({ statusKey }: { statusKey: string | null }) {
  const { t } = useTranslation();
  if (statusKey === null) return null;
  if (statusKey === "ko.session.working") {
    return (
      <span
        className="flex shrink-0 items-center gap-1.5 px-1 text-xs text-ink-muted"
        role="status"
        data-testid="run-status"
        data-state="working"
      >
        <Spinner size="sm" tone="current" />
        {t(statusKey)}
      </span>
    );
  }
  return (
    <span
      className="flex shrink-0 items-center gap-1.5 rounded-full bg-warning-surface px-2 py-0.5 text-xs text-warning-ink"
      role="status"
      data-testid="run-status"
      data-state={statusKey.slice("ko.session.".length)}
    >
      <WifiOff className="h-3 w-3" aria-hidden />
      {t(statusKey)}
    </span>
  );
}

// A session with nothing in it yet: what to ask, with examples that fit the apps ready here.
function EmptySession({ sessionId, readyApps }: { sessionId: string; readyApps: readonly string[] }) {
  const { t } = useTranslation();
  const session = useQuery(sessionListQuery).data?.find((s) => s.id === sessionId);
  const app = session?.application ?? null;
  const examples = exampleKeys((session?.deviceId ?? null) !== null, readyApps);
  return (
    <div
      className="flex flex-1 flex-col items-center justify-center gap-2 overflow-y-auto px-8 py-6 text-center"
      data-testid="timeline-empty"
    >
      <img src="/korimel.svg" alt="" className="mb-2 h-10 w-10 opacity-80" />
      <h2 className="text-base font-semibold text-ink">{t("ko.session.emptyTitle")}</h2>
      <p className="max-w-sm text-sm text-ink-muted" data-testid="empty-hint">
        {app ? t("ko.session.emptyHintApp", { app: applicationLabel(app) }) : t("ko.session.emptyHint")}
      </p>
      <ul className="mt-3 grid w-full max-w-xl gap-2 sm:grid-cols-2" data-testid="example-prompts">
        {examples.map((key) => (
          <li key={key} className="flex">
            <button
              type="button"
              className="flex-1 rounded-lg border border-line bg-surface-raised px-3 py-2 text-start text-[13px] leading-normal text-ink-muted hover:border-accent hover:text-ink focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus"
              onClick={() => useComposerStore.getState().setDraft(sessionId, t(key))}
              data-testid="example-prompt"
            >
              {t(key)}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

// The open session's conversation: its timeline once loaded, with the states before that.
// `readyApps` are the ids of the applications ready on this computer.
export function SessionBody({ sessionId, readyApps }: { sessionId: string; readyApps: readonly string[] }) {
  useEffect(prepareAnswers, []);
  const { t } = useTranslation();
  const timeline = useTimeline(sessionId);
  // A conversation already held stays on screen when a later refetch fails.
  if (timeline.isError && !timeline.data) {
    return (
      <div
        className="flex flex-1 flex-col items-center justify-center gap-2 px-8 text-center"
        role="alert"
        data-testid="timeline-error"
      >
        <h2 className="text-sm font-semibold text-ink">{t("ko.session.loadFailed")}</h2>
        <p className="max-w-sm text-xs text-ink-muted">{errorBoxText(timeline.error)}</p>
        <button
          type="button"
          className="mt-1 rounded-md border border-line px-3 py-1.5 text-sm font-medium hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus"
          onClick={() => void timeline.refetch()}
        >
          {t("ko.common.retry")}
        </button>
      </div>
    );
  }
  // Still: while a long history loads, an animation would keep a software-drawn page painting a
  // frame after frame on the thread that reads the history.
  if (!timeline.data) {
    return (
      <div
        className="flex flex-1 items-center justify-center text-sm text-ink-muted"
        data-testid="timeline-loading"
        role="status"
      >
        {t("ko.session.loading")}
      </div>
    );
  }
  if (timeline.data.items.length === 0 && !timeline.data.activeRunId) {
    return <EmptySession sessionId={sessionId} readyApps={readyApps} />;
  }
  return <TimelineView key={sessionId} timeline={timeline.data} />;
}

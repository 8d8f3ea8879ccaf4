import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { sessionListQuery } from "../lib/contracts/session";
import { errorText } from "../lib/errors";
import { TimelineView } from "./TimelineView";
import type { StreamState } from "./types";
import { useTimeline } from "./use-timeline";
export { useStreamState } from "./use-timeline";

export function SessionTitle({ sessionId }: { sessionId: string }) {
  const sessions = useQuery(sessionListQuery);
  const title = sessions.data?.find((s) => s.id === sessionId)?.title ?? "";
  return (
    <h1 className="min-w-0 truncate px-1.5 text-[13px] font-medium text-ink" data-testid="session-title" dir="auto">
      {title}
    </h1>
  );
}

export function StreamBadge({ state }: { state: StreamState | null }) {
  const { t } = useTranslation();
  if (state !== "reconnecting" && state !== "offline") return null;
  return (
    <span className="flex shrink-0 items-center gap-1.5 rounded-full bg-warning-surface px-2 py-0.5 text-xs text-warning-ink" role="status" data-testid="stream-state" data-state={state}>
      <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-current" aria-hidden />
      {t(state === "offline" ? "ko.session.offline" : "ko.session.reconnecting")}
    </span>
  );
}

// The open session's conversation: its timeline once loaded, with the states before that.
export function SessionBody({ sessionId }: { sessionId: string }) {
  const { t } = useTranslation();
  const timeline = useTimeline(sessionId);
  if (timeline.isPending) {
    return (
      <div className="flex flex-1 items-center justify-center gap-2 text-sm text-ink-muted" data-testid="timeline-loading" role="status">
        <span className="h-4 w-4 animate-spin rounded-full border-2 border-line border-t-accent" aria-hidden />
        {t("ko.session.loading")}
      </div>
    );
  }
  if (timeline.isError) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 px-8 text-center" role="alert" data-testid="timeline-error">
        <h2 className="text-sm font-semibold text-ink">{t("ko.session.loadFailed")}</h2>
        <p className="max-w-sm text-xs text-ink-muted">{errorText(timeline.error)}</p>
        <button type="button" className="mt-1 rounded-md border border-line px-3 py-1.5 text-sm font-medium hover:bg-surface-hover focus-visible:outline-2 focus-visible:outline-focus" onClick={() => void timeline.refetch()}>
          {t("ko.common.retry")}
        </button>
      </div>
    );
  }
  if (timeline.data.items.length === 0 && !timeline.data.activeRunId) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 px-8 text-center" data-testid="timeline-empty">
        <img src="/korimel.svg" alt="" className="mb-2 h-10 w-10 opacity-80" />
        <h2 className="text-base font-semibold text-ink">{t("ko.session.emptyTitle")}</h2>
        <p className="max-w-sm text-sm text-ink-muted">{t("ko.session.emptyHint")}</p>
      </div>
    );
  }
  return <TimelineView key={sessionId} timeline={timeline.data} />;
}

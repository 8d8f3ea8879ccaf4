import { queryOptions, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { getClient } from "../lib/client";
import { sessionListQuery } from "../lib/queries/session";
import { queryKeys } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { continuableOutcomeId } from "./activity";
import { deriveAssets, type Asset } from "./assets";
import { createDeltaBatcher } from "./delta-batcher";
import { systemTimers } from "../lib/runs/follower";
import type { Timeline } from "../lib/runs/types";
import { billingSummaryQuery } from "../lib/queries/billing";

// The open session's timeline: loaded once from its history, then kept current only by the
// subscription below, so it is never stale and never refetched on its own.
export function timelineQuery(sessionId: string | null) {
  return queryOptions({
    queryKey: queryKeys.timeline(sessionId ?? ""),
    queryFn: () => getClient().getTimeline(sessionId as string),
    enabled: sessionId !== null,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
  });
}

export function useTimeline(sessionId: string | null) {
  return useQuery(timelineQuery(sessionId));
}

// Whether the session's timeline holds anything, without redrawing on every change of it.
export function useTimelineHasItems(sessionId: string | null): boolean {
  return (
    useQuery({ ...timelineQuery(sessionId), select: (timeline: Timeline) => timeline.items.length > 0 }).data ?? false
  );
}

const NO_ASSETS: readonly Asset[] = [];

// The scenes the session built, which the chat's file links can preview.
export function useSessionAssets(sessionId: string | null): readonly Asset[] {
  return (
    useQuery({ ...timelineQuery(sessionId), select: (timeline: Timeline) => deriveAssets(timeline.items) }).data ??
    NO_ASSETS
  );
}

// The id of the outcome note that offers Continue, if any (see continuableOutcomeId).
export function useContinuableOutcome(sessionId: string | null): string | null {
  return useQuery({ ...timelineQuery(sessionId), select: continuableOutcomeId }).data ?? null;
}

type RunState = Pick<Timeline, "activeRunId" | "stream">;

// Only the active run and its follow state, so the header redraws when they change rather than
// with every delta (a selected value that is equal keeps its identity).
export function useRunState(sessionId: string | null): RunState | undefined {
  return useQuery({
    ...timelineQuery(sessionId),
    select: (timeline: Timeline): RunState => ({ activeRunId: timeline.activeRunId, stream: timeline.stream }),
  }).data;
}

// Touches the cached list only when the flag changes: a new list on every streamed delta would
// redraw everything that shows sessions a thousand times a second.
function markRunning(client: QueryClient, sessionId: string, running: boolean) {
  useWorkspaceStore.getState().setSessionRunning(sessionId, running);
  const list = client.getQueryData(sessionListQuery.queryKey);
  if (!list?.some((s) => s.id === sessionId && Boolean(s.running) !== running)) return;
  client.setQueryData(
    sessionListQuery.queryKey,
    list.map((s) => (s.id === sessionId ? { ...s, running } : s)),
  );
}

// Installed once for the signed-in page: every applied run event reaches the query cache
// (streamed text at most once per 80 ms), the running flags and the session list.
export function useTimelineSync() {
  const client = useQueryClient();
  useEffect(() => {
    const batcher = createDeltaBatcher(
      (sessionId, timeline) => client.setQueryData(timelineQuery(sessionId).queryKey, timeline),
      systemTimers,
    );
    const unsubscribe = getClient().subscribe((sessionId, event, timeline) => {
      batcher.push(sessionId, event, timeline);
      // A run the service no longer knows (its stream is lost: a restarted service) runs no more:
      // its flag would keep the session running, and the required-update flow waiting, for ever.
      markRunning(client, sessionId, timeline.activeRunId !== null && timeline.stream !== "lost");
      if (event.type === "run.started" || event.type === "run.finished")
        void client.invalidateQueries({ queryKey: sessionListQuery.queryKey });
      if (event.type === "run.finished") void client.invalidateQueries({ queryKey: billingSummaryQuery.queryKey });
    });
    return () => {
      unsubscribe();
      batcher.flush();
    };
  }, [client]);
}

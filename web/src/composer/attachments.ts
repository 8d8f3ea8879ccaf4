import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import type { LocalAttachment } from "../bindings";
import { getClient } from "../lib/client";
import { i18next } from "../lib/i18n";
import { showError } from "../lib/notify";
import { queryKeys } from "../lib/query";
import type { Timeline } from "../lib/runs/types";
import { timelineQuery } from "../timeline/use-timeline";
import { preparationOf, type Pending, type Preparation } from "./rules";

const LIST_FRESH_MS = 30_000;

export interface Place {
  sessionId: string;
  workspaceId: string;
}

export function useStoredAttachments(place: Place | null) {
  return useQuery({
    queryKey: queryKeys.attachments(place?.sessionId ?? ""),
    queryFn: () => getClient().attachments.list(place!.workspaceId, place!.sessionId),
    enabled: place !== null,
    staleTime: LIST_FRESH_MS,
  });
}

const NONE_SENT: readonly string[] = [];

// Files the timeline already holds in a sent message are no longer the next message's.
function sentIds(timeline: Timeline): readonly string[] {
  return timeline.items.flatMap((item) => (item.kind === "user" ? (item.attachments ?? []).map((a) => a.id) : []));
}
const noneSent = (): readonly string[] => NONE_SENT;
const runActive = (timeline: Timeline): boolean => timeline.activeRunId != null;

// Whether a run of the session is under way. The timeline changes with every streamed batch;
// this answer rarely does, and costs nothing to ask afresh.
export function useRunActive(sessionId: string): boolean {
  return useQuery({ ...timelineQuery(sessionId), select: runActive }).data ?? false;
}

// The files sent in the session's messages, looked for only while files wait to be sent: with
// none, a streamed batch costs the composer nothing.
function useSentIds(sessionId: string | null, wanted: boolean): readonly string[] | undefined {
  return useQuery({ ...timelineQuery(sessionId), select: wanted ? sentIds : noneSent }).data;
}

// New files join the cached list at its end; a listing under way would put the old list back.
export async function takeImported(
  client: QueryClient,
  sessionId: string,
  imported: { attachments: LocalAttachment[]; failures: string[] },
): Promise<void> {
  const key = queryKeys.attachments(sessionId);
  await client.cancelQueries({ queryKey: key });
  const fresh = new Set(imported.attachments.map((a) => a.id));
  client.setQueryData<LocalAttachment[]>(key, (old) => [
    ...(old ?? []).filter((a) => !fresh.has(a.id)),
    ...imported.attachments,
  ]);
  for (const failure of imported.failures) toast.error(failure);
}

// The pending files with their preparation: every ready file this composer has not started is
// prepared once by the media engine.
export function usePending(place: Place | null) {
  const client = useQueryClient();
  const stored = useStoredAttachments(place);
  const sentList = useSentIds(place?.sessionId ?? null, (stored.data?.length ?? 0) > 0);
  const [preparations, setPreparations] = useState<Record<string, Preparation>>({});
  const started = useRef(new Set<string>());
  const sent = useMemo(() => new Set(sentList), [sentList]);
  const pending: Pending[] = useMemo(
    () =>
      (stored.data ?? [])
        .filter((a) => !sent.has(a.id))
        .map((attachment) => ({ attachment, preparation: preparations[attachment.id] ?? null })),
    [stored.data, sent, preparations],
  );

  const set = useCallback((id: string, preparation: Preparation | null) => {
    setPreparations((all) => {
      const next = { ...all };
      if (preparation) next[id] = preparation;
      else delete next[id];
      return next;
    });
  }, []);

  useEffect(() => {
    if (!place) return;
    for (const { attachment } of pending) {
      if (attachment.state !== "ready" || started.current.has(attachment.id)) continue;
      started.current.add(attachment.id);
      set(attachment.id, { state: "preparing" });
      const unreadable = i18next.t("ko.attachments.unreadable");
      getClient()
        .attachments.prepare(place.workspaceId, attachment.id)
        .then((answer) => {
          const next = preparationOf(answer, unreadable);
          if (answer.status === "cancelled") return;
          set(attachment.id, next);
          if (next?.state === "ready")
            void client.invalidateQueries({ queryKey: queryKeys.attachments(place.sessionId) });
        })
        .catch((error: unknown) =>
          set(attachment.id, {
            state: "failed",
            message: error instanceof Error && error.message ? error.message : unreadable,
          }),
        );
    }
  }, [pending, place, client, set]);

  const remove = useCallback(
    async (id: string) => {
      if (!place) return;
      set(id, null);
      try {
        await getClient().attachments.cancel(id);
        await getClient().attachments.remove(place.workspaceId, id);
        client.setQueryData<LocalAttachment[]>(queryKeys.attachments(place.sessionId), (old) =>
          old?.filter((a) => a.id !== id),
        );
      } catch (error) {
        showError(error);
      }
    },
    [place, client, set],
  );

  return { pending, remove };
}

import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { sessionListQuery } from "../lib/queries/session";
import { formatDateTime } from "../lib/format";
import { i18next } from "../lib/i18n";
import { queryClient as sharedQueryClient, queryKeys } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { assetFactsText } from "./library";
import { cleanTranscript, diagnosticTranscript, type TranscriptSession } from "./transcript";
import type { Timeline } from "../lib/runs/types";

export type TranscriptMode = "clean" | "diagnostic";

// The open session and its cached timeline when there is something to copy: the session view
// shows it, the session list holds it and its timeline has at least one item.
export function transcriptSource(
  client: QueryClient = sharedQueryClient,
): { session: TranscriptSession; timeline: Timeline } | null {
  const { view, activeSessionId } = useWorkspaceStore.getState();
  if (view !== "session" || activeSessionId === null) return null;
  const session = client.getQueryData(sessionListQuery.queryKey)?.find((s) => s.id === activeSessionId);
  const timeline = client.getQueryData<Timeline>(queryKeys.timeline(activeSessionId));
  if (!session || !timeline || timeline.items.length === 0) return null;
  return { session, timeline };
}

export function transcriptText(mode: TranscriptMode, session: TranscriptSession, timeline: Timeline): string {
  if (mode === "diagnostic") return diagnosticTranscript(session, timeline, new Date());
  const language = i18next.language;
  const t = (key: string, values?: Record<string, unknown>) => i18next.t(key, values);
  return cleanTranscript(session, timeline, {
    t,
    exists: (key) => i18next.exists(key),
    formatDateTime: (iso) => formatDateTime(iso, language),
    assetFacts: (asset) => assetFactsText(asset, t, language),
  });
}

// Copies the open session (the header's buttons and the palette's commands); does nothing when
// no session qualifies. Called from the click or key press itself: the clipboard is written only
// while the page handles the artist's gesture.
export async function copyTranscript(mode: TranscriptMode, client: QueryClient = sharedQueryClient): Promise<void> {
  const source = transcriptSource(client);
  if (!source) return;
  try {
    await navigator.clipboard.writeText(transcriptText(mode, source.session, source.timeline));
    toast.success(i18next.t("ko.session.copied"));
  } catch {
    toast.error(i18next.t("ko.session.copyFailed"));
  }
}

import { isValidRename, type SessionRecord } from "../lib/contracts/session";
import type { Timeline } from "../lib/runs/types";

const DAY_MS = 86_400_000;

export interface SessionGroups {
  recent: SessionRecord[];
  earlier: SessionRecord[];
}

// "Last 24 hours" and "Earlier", each in the service's order; a session whose time does not
// parse is in neither.
export function groupSessions(sessions: readonly SessionRecord[], nowMs: number): SessionGroups {
  const cutoff = nowMs - DAY_MS;
  const groups: SessionGroups = { recent: [], earlier: [] };
  for (const session of sessions) {
    const at = Date.parse(session.updatedAt);
    if (Number.isNaN(at)) continue;
    (at >= cutoff ? groups.recent : groups.earlier).push(session);
  }
  return groups;
}

export const SESSION_GROUP_KEYS = { recent: "ko.sidebar.recent", earlier: "ko.sidebar.earlier" } as const;

// What a rename field's commit sends: the trimmed value when it is a real change, else nothing.
export function renameCommit(value: string, current: string): string | null {
  const trimmed = value.trim();
  return isValidRename(trimmed) && trimmed !== current ? trimmed : null;
}

export function withoutSession<L extends readonly SessionRecord[] | undefined>(list: L, sessionId: string): L {
  return (list ? list.filter((s) => s.id !== sessionId) : list) as L;
}

// The list polls every 15 s only while the service says a session works.
export function sessionListPollMs(list: readonly SessionRecord[] | undefined): number | false {
  return list?.some((s) => s.running === true) ? 15_000 : false;
}

const RUN_ACTIVE_CODE = "RUN_ACTIVE";

// The sentence of a refused delete: its own for a session that still works, else the error's.
export function deleteFailureKey(error: unknown): string | null {
  const code = (error as { code?: unknown } | null)?.code;
  return code === RUN_ACTIVE_CODE ? "ko.sidebar.deleteRunning" : null;
}

export type SessionListView =
  | { kind: "loading" }
  | { kind: "empty" }
  | { kind: "failed"; error: unknown }
  | { kind: "groups"; groups: SessionGroups };

// What the sidebar's list shows. A list that failed (a payload breaking the session rules
// included) shows its failure with a way to try again, never an empty list that looks fine; a
// list already held stays when a later refetch fails (the offline banner says the rest).
export function sessionListView(
  query: { status: "pending" | "error" | "success"; data?: readonly SessionRecord[]; error?: unknown },
  nowMs: number,
): SessionListView {
  if (query.status === "error" && !query.data) return { kind: "failed", error: query.error };
  if (query.status === "pending" || !query.data) return { kind: "loading" };
  if (query.data.length === 0) return { kind: "empty" };
  return { kind: "groups", groups: groupSessions(query.data, nowMs) };
}

// The run status in the session's header: nothing without an active run.
export function runStatusKey(timeline: Pick<Timeline, "activeRunId" | "stream"> | undefined): string | null {
  if (!timeline?.activeRunId) return null;
  if (timeline.stream === "reconnecting") return "ko.session.reconnecting";
  if (timeline.stream === "offline") return "ko.session.offline";
  if (timeline.stream === "lost") return "ko.session.followLost";
  return "ko.session.working";
}

// The session the middle pane shows: the remembered one while the list is not known yet, else
// only when the list still holds it (a session deleted elsewhere leaves nothing open).
export function openSessionId(
  view: string,
  activeSessionId: string | null,
  list: readonly Pick<SessionRecord, "id">[] | undefined,
): string | null {
  if (view !== "session" || activeSessionId === null) return null;
  if (list === undefined) return activeSessionId;
  return list.some((s) => s.id === activeSessionId) ? activeSessionId : null;
}

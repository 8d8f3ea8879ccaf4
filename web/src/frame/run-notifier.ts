// Which timeline events deserve a system notification while the artist looks elsewhere, each
// at most once per page lifetime.

// The few members of a run event and a timeline that this needs; the timeline model owns the
// full forms.
export interface NotifiableEvent {
  type: string;
  runId: string;
  requestId?: string;
  phase?: string;
  status?: string;
}

export interface NotifiableTimeline {
  items: ReadonlyArray<{ kind: string; runId: string; outcome?: string }>;
}

export type RunNotificationKind = "approval" | "assets" | "usage_limit" | "unfinished" | "finished" | "failed";

export function notificationFor(
  event: NotifiableEvent,
  timeline: NotifiableTimeline,
): { kind: RunNotificationKind; key: string } | null {
  if (event.type === "tool.progress" && event.phase === "awaiting_approval") {
    return { kind: "approval", key: `approval:${event.requestId}` };
  }
  if (event.type === "assets.question") return { kind: "assets", key: `assets:${event.requestId}` };
  if (event.type !== "run.finished" || event.status === "cancelled") return null;
  const outcome = timeline.items.find((item) => item.kind === "outcome" && item.runId === event.runId);
  const kind: RunNotificationKind = outcome
    ? outcome.outcome === "usage_limit"
      ? "usage_limit"
      : "unfinished"
    : event.status === "completed"
      ? "finished"
      : "failed";
  return { kind, key: `run:${event.runId}` };
}

export interface RunNotifierDeps {
  hasFocus(): boolean;
  runNotificationsOn(): Promise<boolean>;
  sessionTitle(sessionId: string): string;
  body(kind: RunNotificationKind): string;
  send(title: string, body: string): Promise<void>;
  warn(message: string, error: unknown): void;
}

export function runNotifier(deps: RunNotifierDeps) {
  const seen = new Set<string>();
  return async (sessionId: string, event: NotifiableEvent, timeline: NotifiableTimeline): Promise<void> => {
    const note = notificationFor(event, timeline);
    if (!note || seen.has(note.key)) return;
    seen.add(note.key);
    if (deps.hasFocus()) return;
    try {
      if (!(await deps.runNotificationsOn())) return;
      await deps.send(deps.sessionTitle(sessionId), deps.body(note.kind));
    } catch (error) {
      deps.warn("Could not notify about a run", error);
    }
  };
}

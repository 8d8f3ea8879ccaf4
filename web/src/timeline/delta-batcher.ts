import type { Timers } from "../lib/runs/follower";
import type { RunEvent, Timeline } from "../lib/runs/types";

const DELTA_BATCH_MS = 80;

export interface DeltaBatcher {
  // Hands over the timeline after an applied event.
  push(sessionId: string, event: RunEvent, timeline: Timeline): void;
  // Writes every held timeline now (also when the subscription is removed).
  flush(): void;
}

// Streamed text arrives as many tiny deltas; the page redraws for them at most once per 80 ms,
// and at once for any other event (which also supersedes a held delta of its session).
export function createDeltaBatcher(
  write: (sessionId: string, timeline: Timeline) => void,
  timers: Pick<Timers, "setTimeout" | "clearTimeout">,
): DeltaBatcher {
  const pending = new Map<string, Timeline>();
  let timer: unknown = null;

  function flush(): void {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    const writes = [...pending];
    pending.clear();
    for (const [sessionId, timeline] of writes) write(sessionId, timeline);
  }

  return {
    push(sessionId, event, timeline) {
      if (event.type === "message.delta") {
        pending.set(sessionId, timeline);
        if (timer === null) timer = timers.setTimeout(flush, DELTA_BATCH_MS);
        return;
      }
      pending.delete(sessionId);
      write(sessionId, timeline);
    },
    flush,
  };
}

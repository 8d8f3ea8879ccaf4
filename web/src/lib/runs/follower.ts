import type { HistoryRun, RunRecord } from "../contracts/run";
import { isUpdateRequiredError, KorimelApiError } from "../errors";
import { eventTime, frameToRunEvent, type SseFrame } from "./events";
import { applyRunEvent, applyRunEvents, emptyTimeline } from "./reducer";
import type { RunEvent, Timeline, TimelineTexts } from "./types";

// What following needs from the outside world; the live client passes the native commands
// (`api_stream_run_events` with a channel, `api_cancel_stream`, `api_request`), tests pass fakes.
export interface FollowIo {
  // Opens the run's event stream from the cursor (null: from the start), hands every frame to
  // onFrame in order and settles when the stream ended; rejects with the command's error.
  openStream(request: {
    streamId: string;
    runId: string;
    lastEventId: string | null;
    onFrame: (frame: SseFrame) => void;
  }): Promise<unknown>;
  cancelStream(streamId: string): unknown;
  getRun(runId: string): Promise<RunRecord>;
  getHistory(sessionId: string): Promise<HistoryRun[]>;
}

export interface Timers {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface FollowLog {
  debug(message: string, ...details: unknown[]): void;
  warn(message: string, ...details: unknown[]): void;
}

export interface FollowDeps extends FollowIo {
  texts: TimelineTexts;
  timers?: Timers;
  newStreamId?: () => string;
  // The error kind of a failure ("internal" for anything that is not the client's error).
  errorKind?: (error: unknown) => string;
  log?: FollowLog;
}

export type TimelineListener = (sessionId: string, event: RunEvent, timeline: Timeline) => void;

// The time of the first (or the last) event that carries one.
function edgeTime(events: readonly RunEvent[], last = false): string | null {
  for (let i = 0; i < events.length; i += 1) {
    const at = eventTime(events[last ? events.length - 1 - i : i]);
    if (at !== null) return at;
  }
  return null;
}

export const systemTimers: Timers = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// The client's error carries its kind; a failure of anything else counts as internal. A refusal
// of this version counts as "update_required": whatever its kind, no later try can read the run
// before the program is updated.
function kindOfError(error: unknown): string {
  if (isUpdateRequiredError(error)) return "update_required";
  return error instanceof KorimelApiError ? error.kind : "internal";
}

const quietLog: FollowLog = { debug: () => {}, warn: () => {} };

// Waits after the 0th, 1st, 2nd and any later consecutive attempt that brought no frame.
const BACKOFF_MS = [1_000, 2_000, 5_000, 10_000] as const;
const OFFLINE_AFTER_FAILURES = 3;
const REPLAYED_RUNS = 12;

// Kinds after which trying again cannot help: the run is gone, the sign-in is gone, or the
// service refuses this version. Retried, a refused stream would count its run as going on for
// good, and the required update would wait for it for ever. Anything else, another refusal of
// the request included, may pass on a later try.
const FINAL_KINDS = new Set(["session_expired", "not_found", "unauthorized", "update_required"]);

interface Follower {
  sessionId: string;
  streamId: string | null;
  stopped: boolean;
  failures: number;
  wake: (() => void) | null;
}

// The live client's side of runs: each session's kept timeline, one follower per active run
// that streams its events across breaks, and the listeners told of every applied event.
export class RunFollowing {
  readonly #io: FollowIo;
  readonly #texts: TimelineTexts;
  readonly #timers: Timers;
  readonly #newStreamId: () => string;
  readonly #errorKind: (error: unknown) => string;
  readonly #log: FollowLog;
  readonly #timelines = new Map<string, Timeline>();
  readonly #followers = new Map<string, Follower>();
  readonly #listeners = new Set<TimelineListener>();
  // Streamed deltas not yet applied, by session: those that arrive together are applied in one
  // pass once the message that brought them is read (see #takeDelta).
  readonly #deltas = new Map<string, RunEvent[]>();
  // Bumped by stopAll, so a history that arrives after a sign-out is not kept.
  #generation = 0;

  constructor(deps: FollowDeps) {
    this.#io = deps;
    this.#texts = deps.texts;
    this.#timers = deps.timers ?? systemTimers;
    this.#newStreamId = deps.newStreamId ?? (() => crypto.randomUUID());
    this.#errorKind = deps.errorKind ?? kindOfError;
    this.#log = deps.log ?? quietLog;
  }

  subscribe(listener: TimelineListener): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  // A copy of the kept timeline (an empty one when none is kept).
  timeline(sessionId: string): Timeline {
    this.#flushDeltas(sessionId);
    return structuredClone(this.#timelines.get(sessionId) ?? emptyTimeline(sessionId));
  }

  isFollowing(runId: string): boolean {
    return this.#followers.has(runId);
  }

  applyEvent(sessionId: string, event: RunEvent): void {
    this.#flushDeltas(sessionId);
    this.#apply(sessionId, [event]);
  }

  // The events applied in one pass; the listeners hear of the last, with the timeline after all.
  #apply(sessionId: string, events: RunEvent[]): void {
    const kept = this.#timelines.get(sessionId) ?? emptyTimeline(sessionId);
    const next =
      events.length === 1 ? applyRunEvent(kept, events[0], this.#texts) : applyRunEvents(kept, events, this.#texts);
    if (next === kept) return;
    this.#timelines.set(sessionId, next);
    const last = events[events.length - 1];
    for (const listener of [...this.#listeners]) listener(sessionId, last, next);
  }

  // A run writes its answer as many tiny deltas, a thousand a second and several to one message
  // of the native side's. Applied one by one, each would copy the timeline and reach every
  // listener; those of one message are joined and applied once, when it was read (any other
  // event of the session applies them first, so the order holds).
  #takeDelta(sessionId: string, event: RunEvent): void {
    const held = this.#deltas.get(sessionId);
    if (held) {
      held.push(event);
      return;
    }
    this.#deltas.set(sessionId, [event]);
    queueMicrotask(() => this.#flushDeltas(sessionId));
  }

  #flushDeltas(sessionId: string): void {
    const held = this.#deltas.get(sessionId);
    if (!held) return;
    this.#deltas.delete(sessionId);
    this.#apply(sessionId, held);
  }

  async getTimeline(sessionId: string): Promise<Timeline> {
    const generation = this.#generation;
    const rebuilt = await this.replaySessionHistory(sessionId);
    // Handed out as kept, as the listeners get it: the reducer never changes a timeline it
    // returned, and a copy of a long history's timeline costs its open a frame or more.
    if (generation !== this.#generation) return rebuilt;
    this.#flushDeltas(sessionId);
    const kept = this.#timelines.get(sessionId);
    const live = kept?.activeRunId != null && this.#followers.has(kept.activeRunId);
    const timeline = live && kept ? kept : rebuilt;
    this.#timelines.set(sessionId, timeline);
    if (timeline.activeRunId) void this.followRun(sessionId, timeline.activeRunId);
    return timeline;
  }

  // Follows the run while it is its session's active run; settles when following ended.
  async followRun(sessionId: string, runId: string): Promise<void> {
    if (this.#followers.has(runId)) return;
    const follower: Follower = { sessionId, streamId: null, stopped: false, failures: 0, wake: null };
    this.#followers.set(runId, follower);
    const goesOn = () => !follower.stopped && this.#isActive(sessionId, runId);
    try {
      while (goesOn()) {
        try {
          await this.#openFollowed(follower, runId);
          if (!goesOn()) break;
          const run = await this.#io.getRun(runId);
          if (!goesOn()) break;
          if (run.status !== "running") {
            // The stream may still hold events the break cut off; take them before closing.
            await this.#openFollowed(follower, runId);
            if (follower.stopped) break;
            if (this.#isActive(sessionId, runId)) {
              this.applyEvent(sessionId, { type: "run.finished", runId, status: run.status, at: this.#nowIso() });
            }
            break;
          }
        } catch (error) {
          if (follower.stopped) break;
          const kind = this.#errorKind(error);
          if (FINAL_KINDS.has(kind)) {
            this.applyEvent(sessionId, { type: "stream.state", runId, state: "lost" });
            break;
          }
          follower.failures += 1;
          this.#log.warn("Run event stream failed; retrying", kind);
        }
        if (!goesOn()) break;
        const offline = follower.failures >= OFFLINE_AFTER_FAILURES;
        this.applyEvent(sessionId, { type: "stream.state", runId, state: offline ? "offline" : "reconnecting" });
        await this.#wait(follower, BACKOFF_MS[Math.min(follower.failures, BACKOFF_MS.length - 1)]);
        if (!goesOn()) break;
        this.applyEvent(sessionId, { type: "stream.state", runId, state: "live" });
      }
    } finally {
      if (this.#followers.get(runId) === follower) this.#followers.delete(runId);
    }
  }

  // Deleting a session: its followers end and its timeline is forgotten.
  stopSession(sessionId: string): void {
    for (const [runId, follower] of this.#followers) {
      if (follower.sessionId !== sessionId) continue;
      this.#stop(follower);
      this.#followers.delete(runId);
    }
    this.#deltas.delete(sessionId);
    this.#timelines.delete(sessionId);
  }

  // Signing out or a session that expired: nothing of the account's runs is kept.
  stopAll(): void {
    this.#generation += 1;
    for (const follower of this.#followers.values()) this.#stop(follower);
    this.#followers.clear();
    this.#deltas.clear();
    this.#timelines.clear();
  }

  // Rebuilds a session from its history without keeping it or telling any listener.
  async replaySessionHistory(sessionId: string): Promise<Timeline> {
    const history = await this.#io.getHistory(sessionId);
    const split = Math.max(0, history.length - REPLAYED_RUNS);
    const older = history.slice(0, split);
    const recent = history.slice(split);
    const now = this.#nowIso();
    const runs = await Promise.all(recent.map((entry) => this.#collectEvents(entry, now)));
    let timeline = emptyTimeline(sessionId);
    const apply = (event: RunEvent) => {
      timeline = applyRunEvent(timeline, event, this.#texts);
    };
    const close = (entry: HistoryRun, at: string) => {
      // A running run's text so far comes again from its stream, which its follower reads from
      // the start; taking it from the entry too would show the answer twice.
      if (entry.status !== "running")
        apply({ type: "message.final", runId: entry.runId, text: entry.assistantMessage ?? "", at });
      if (entry.outcome)
        apply({ type: "run.outcome", runId: entry.runId, outcome: entry.outcome, reason: null, unfinished: [], at });
      if (entry.status !== "running" && timeline.activeRunId === entry.runId) {
        apply({ type: "run.finished", runId: entry.runId, status: entry.status, at });
      }
    };
    const start = (entry: HistoryRun, at: string) =>
      apply({
        type: "run.started",
        runId: entry.runId,
        userText: entry.userMessage ?? "",
        attachments: entry.attachments,
        at,
      });

    for (const entry of older) {
      start(entry, now);
      close(entry, now);
    }
    recent.forEach((entry, index) => {
      const events = runs[index];
      start(entry, edgeTime(events) ?? now);
      timeline = applyRunEvents(timeline, events, this.#texts);
      close(entry, edgeTime(events, true) ?? now);
    });
    return timeline;
  }

  // A finished run's events, each read as it arrives (while the next ones are still on the way).
  async #collectEvents(entry: HistoryRun, now: string): Promise<RunEvent[]> {
    if (entry.status === "running") return [];
    const events: RunEvent[] = [];
    try {
      await this.#io.openStream({
        streamId: this.#newStreamId(),
        runId: entry.runId,
        lastEventId: null,
        onFrame: (frame) => {
          const event = frameToRunEvent(frame, now, this.#texts);
          if (event) events.push(event);
        },
      });
      return events;
    } catch (error) {
      this.#log.warn("Could not replay run events", entry.runId, error);
      return [];
    }
  }

  #openFollowed(follower: Follower, runId: string): Promise<unknown> {
    const streamId = this.#newStreamId();
    follower.streamId = streamId;
    this.#flushDeltas(follower.sessionId);
    const cursor = this.#timelines.get(follower.sessionId)?.cursors[runId];
    return this.#io.openStream({
      streamId,
      runId,
      lastEventId: cursor === undefined ? null : String(cursor),
      onFrame: (frame) => {
        if (follower.stopped) return;
        follower.failures = 0;
        const event = frameToRunEvent(frame, this.#nowIso(), this.#texts);
        if (!event) this.#log.debug("Ignored run event frame", frame.event);
        else if (event.type === "message.delta") this.#takeDelta(follower.sessionId, event);
        else this.applyEvent(follower.sessionId, event);
      },
    });
  }

  #isActive(sessionId: string, runId: string): boolean {
    this.#flushDeltas(sessionId);
    return this.#timelines.get(sessionId)?.activeRunId === runId;
  }

  #stop(follower: Follower): void {
    follower.stopped = true;
    if (follower.streamId !== null) {
      try {
        void Promise.resolve(this.#io.cancelStream(follower.streamId)).catch(() => {});
      } catch {
        // Cancelling is best effort: a stream that already ended has nothing to cancel.
      }
    }
    follower.wake?.();
  }

  // A back-off wait that a stop cuts short.
  #wait(follower: Follower, ms: number): Promise<void> {
    return new Promise((resolve) => {
      const handle = this.#timers.setTimeout(done, ms);
      function done() {
        follower.wake = null;
        resolve();
      }
      follower.wake = () => {
        this.#timers.clearTimeout(handle);
        done();
      };
    });
  }

  #nowIso(): string {
    return new Date(this.#timers.now()).toISOString();
  }
}

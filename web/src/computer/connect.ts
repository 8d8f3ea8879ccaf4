import type { Timers } from "../lib/runs/follower";
import type { Translate } from "../lib/runs/types";
import { computerIssue, issueKey, type ExecutorStatus } from "./status";

export const CONNECT_LIMIT_MS = 120_000;
const CONNECT_TIMEOUT_KEY = "ko.computer.connectTimeout";

// The executor as the interface reaches it (the client's `executor` member).
export interface ExecutorControl {
  status(): Promise<ExecutorStatus>;
  onStatus(listener: (snapshot: ExecutorStatus) => void): () => void;
  selectWorkspace(id: string): Promise<unknown>;
  start(deviceName: string): Promise<ExecutorStatus>;
}

// Runs of other sessions that use this computer's executor.
export interface OtherRuns {
  active(): boolean;
  // Settles once no other run is active; stops watching when `signal` aborts.
  ended(signal: AbortSignal): Promise<void>;
  // Told while a switch waits for them, so that the computer row and the dialog can say so.
  onWaiting(waiting: boolean): void;
}

export interface ConnectDeps extends ExecutorControl {
  deviceName(): string | Promise<string>;
  timers: Pick<Timers, "setTimeout" | "clearTimeout">;
  t: Translate;
  // The client's error of kind `executor` with this message.
  executorError(message: string): Error;
  otherRuns?: OtherRuns;
}

export const RUN_STILL_ACTIVE_KEY = "ko.computer.runStillActive";

const IDLE_STATES = new Set(["stopped", "error"]);

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

// The rejection of a connection the artist gave up (`signal` aborted).
export class ConnectAbandoned extends Error {
  override name = "ConnectAbandoned";
}

// Makes sure the executor runs connected for the folder: answers at once when it does, else
// selects the folder, starts the executor and waits for a snapshot of that folder that is
// connected (success) or in error (its issue's sentence). The whole of it, a wait for another
// session's run included, takes at most `limitMs`; an aborted `signal` ends it at once.
export function ensureExecutorConnected(
  deps: ConnectDeps,
  folderId: string,
  limitMs: number = CONNECT_LIMIT_MS,
  signal?: AbortSignal,
): Promise<ExecutorStatus> {
  const connectedHere = (s: ExecutorStatus) => s.state === "connected" && s.workspace_id === folderId;
  return new Promise<ExecutorStatus>((resolve, reject) => {
    const ended = new AbortController();
    let waitingForRun = false;
    let unlisten: () => void = () => {};
    const finish = (settle: () => void) => {
      if (ended.signal.aborted) return;
      ended.abort();
      deps.timers.clearTimeout(timer);
      signal?.removeEventListener("abort", abandon);
      unlisten();
      if (waitingForRun) deps.otherRuns?.onWaiting(false);
      settle();
    };
    const examine = (snapshot: ExecutorStatus) => {
      if (snapshot.workspace_id !== folderId) return;
      if (snapshot.state === "connected") finish(() => resolve(snapshot));
      else if (snapshot.state === "error") {
        const message = deps.t(issueKey(computerIssue(snapshot) ?? "general"));
        finish(() => reject(deps.executorError(message)));
      }
    };
    const abandon = () => finish(() => reject(new ConnectAbandoned("The connection was abandoned.")));
    const timer = deps.timers.setTimeout(
      () =>
        finish(() => reject(deps.executorError(deps.t(waitingForRun ? RUN_STILL_ACTIVE_KEY : CONNECT_TIMEOUT_KEY)))),
      limitMs,
    );
    if (signal?.aborted) return abandon();
    signal?.addEventListener("abort", abandon);

    void (async () => {
      try {
        const current = await deps.status();
        if (ended.signal.aborted) return;
        if (connectedHere(current)) return finish(() => resolve(current));
        // Restarting the executor under another session's run would cut its scene change in half.
        const others = deps.otherRuns;
        if (others && !IDLE_STATES.has(current.state) && others.active()) {
          waitingForRun = true;
          others.onWaiting(true);
          await others.ended(ended.signal);
          if (ended.signal.aborted) return;
          waitingForRun = false;
          others.onWaiting(false);
        }
        unlisten = deps.onStatus(examine);
        await deps.selectWorkspace(folderId);
        if (ended.signal.aborted) return;
        examine(await deps.start(await deps.deviceName()));
      } catch (error) {
        finish(() => reject(asError(error)));
      }
    })();
  });
}

// `S` is the status as the client answers it, so what `writeStatus` keeps is the start's answer.
export interface ReconnectDeps<S extends ExecutorStatus = ExecutorStatus> {
  start(deviceName: string): Promise<S>;
  onStatus(listener: (snapshot: ExecutorStatus) => void): () => void;
  deviceName(): string | Promise<string>;
  timers: Pick<Timers, "setTimeout" | "clearTimeout">;
  setReconnecting(reconnecting: boolean): void;
  writeStatus(snapshot: S): void;
  invalidateDevices(): void;
  showError(error: unknown): void;
}

// The Reconnect action: restarts the executor and waits (at most `limitMs`) until the new one
// is connected or failed; the result shows through the status query alone.
export async function reconnectExecutor<S extends ExecutorStatus>(
  deps: ReconnectDeps<S>,
  limitMs: number = CONNECT_LIMIT_MS,
): Promise<void> {
  deps.setReconnecting(true);
  let endWait: () => void = () => {};
  try {
    let started = false;
    const waited = new Promise<void>((resolve) => {
      let unlisten: () => void = () => {};
      const timer = deps.timers.setTimeout(() => endWait(), limitMs);
      endWait = () => {
        deps.timers.clearTimeout(timer);
        unlisten();
        resolve();
      };
      unlisten = deps.onStatus((snapshot) => {
        if (!started) started = snapshot.state === "starting" || snapshot.state === "loading_catalog";
        else if (snapshot.state === "connected" || snapshot.state === "error") endWait();
      });
    });
    try {
      const answer = await deps.start(await deps.deviceName());
      deps.writeStatus(answer);
      if (answer.state === "starting" || answer.state === "loading_catalog") started = true;
      if (answer.state !== "connected" && answer.state !== "error") await waited;
    } catch (error) {
      deps.showError(error);
    }
  } finally {
    endWait();
    deps.setReconnecting(false);
    deps.invalidateDevices();
  }
}

// The automatic start after sign-in: once per sign-in, for an available active folder, while
// the executor is stopped.
export function shouldAutoStart(input: {
  signedIn: boolean;
  alreadyStarted: boolean;
  // A connection for a folder is under way: it starts the executor itself.
  connecting: boolean;
  activeFolder: { available: boolean } | null;
  state: ExecutorStatus["state"] | null;
}): boolean {
  return (
    input.signedIn &&
    !input.alreadyStarted &&
    !input.connecting &&
    input.activeFolder?.available === true &&
    input.state === "stopped"
  );
}

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ConnectAbandoned,
  ensureExecutorConnected,
  reconnectExecutor,
  shouldAutoStart,
  type ConnectDeps,
} from "./connect";
import { computerRow, type ComputerRowInput, type ExecutorStatus } from "./status";

const snap = (state: ExecutorStatus["state"], workspace_id: string | null = "f1", code?: string): ExecutorStatus => ({
  state,
  workspace_id,
  device_id: "this-mac",
  last_error: code ? { code, message: code } : null,
});

describe("the computer row", () => {
  const base: ComputerRowInput = {
    snapshot: null,
    hasActiveFolder: true,
    reconnecting: false,
    apply: "none",
    pickPending: false,
    waitingForRun: false,
  };

  it.each([
    ["catalog_mismatch", "needs_update", "update"],
    ["workspace_bound_elsewhere", "folder_other_account", "choose_folder"],
    ["workspace_unavailable", "folder_unavailable", "choose_folder"],
    ["signed_out", "signed_out", "reconnect"],
    ["executor_crashed", "cant_reach", "reconnect"],
    ["spawn_failed", "cant_reach", "reconnect"],
    ["executor_exited", "cant_reach", "reconnect"],
    ["something_new", "general", "reconnect"],
    ["toString", "general", "reconnect"],
    [undefined, "general", "reconnect"],
  ])("an error with code %s shows %s and %s", (code, issue, action) => {
    const row = computerRow({ ...base, snapshot: snap("error", "f1", code) });
    expect(row).toMatchObject({
      state: "not_connected",
      dot: "error",
      pulsing: false,
      issueKey: `ko.computer.issue.${issue}`,
      action,
      actionKey: `ko.computer.action.${action}`,
    });
  });

  it.each([
    ["no status yet", null, false, "not_connected", "reconnect"],
    ["stopped", snap("stopped"), false, "not_connected", "reconnect"],
    ["starting", snap("starting"), false, "getting_ready", null],
    ["connecting", snap("connecting"), false, "getting_ready", null],
    ["stopping", snap("stopping"), false, "reconnecting", null],
    // The executor's own reconnecting state, whether or not it ever connected since it started.
    ["reconnecting", snap("reconnecting"), false, "reconnecting", null],
    ["connected while a reconnect runs", snap("connected"), true, "ready", null],
    ["starting while a reconnect runs", snap("starting"), true, "reconnecting", null],
  ] as const)("%s reads %s", (_label, snapshot, reconnecting, state, action) => {
    const row = computerRow({ ...base, snapshot, reconnecting });
    expect(row).toMatchObject({ state, action, issueKey: null });
    expect(row.pulsing).toBe(state === "getting_ready" || state === "reconnecting");
  });

  it("offers nothing without a project folder and says how to get one", () => {
    expect(computerRow({ ...base, snapshot: snap("stopped"), hasActiveFolder: false })).toMatchObject({
      action: null,
      hintKey: "ko.apps.noFolder",
    });
  });

  it.each([
    ["stopped", snap("stopped"), "choose_folder", "ko.computer.issue.folder_unavailable"],
    [
      "failed to reach the service",
      snap("error", "f1", "executor_crashed"),
      "choose_folder",
      "ko.computer.issue.folder_unavailable",
    ],
    // A running executor keeps working in the folder it opened; the row says nothing yet.
    ["connected", snap("connected"), null, null],
  ] as const)("an active folder moved away while %s offers %s", (_label, snapshot, action, issueKey) => {
    expect(computerRow({ ...base, snapshot, activeFolderMissing: true })).toMatchObject({ action, issueKey });
  });

  it.each([
    [{ reconnecting: true }, "ko.apps.apply.now", true],
    [{ waitingForRun: true }, "ko.computer.waitingForRun", false],
    [{ apply: "after_run" as const }, "ko.apps.apply.after_run", false],
    [{ pickPending: true }, null, true],
  ])("with %j the note is %s", (change, noteKey, disabled) => {
    const row = computerRow({ ...base, snapshot: snap("error", "f1", "signed_out"), ...change });
    expect(row.noteKey).toBe(noteKey);
    expect(row.actionDisabled).toBe(disabled);
  });
});

describe("ensureExecutorConnected", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setUp(first: ExecutorStatus, startAnswer: ExecutorStatus = snap("starting")) {
    const listeners = new Set<(s: ExecutorStatus) => void>();
    const calls: string[] = [];
    const deps: ConnectDeps = {
      status: async () => first,
      onStatus: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      selectWorkspace: async (id) => calls.push(`select ${id}`),
      start: async (name) => {
        calls.push(`start ${name}`);
        return startAnswer;
      },
      deviceName: () => "Mac",
      timers: { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h as number) },
      t: (key) => key,
      executorError: (message) => Object.assign(new Error(message), { kind: "executor" }),
    };
    const publish = (s: ExecutorStatus) => [...listeners].forEach((l) => l(s));
    return { deps, calls, publish, listeners };
  }

  it("answers at once when already connected for the folder", async () => {
    const { deps, calls } = setUp(snap("connected", "f1"));
    await expect(ensureExecutorConnected(deps, "f1")).resolves.toMatchObject({ state: "connected" });
    expect(calls).toEqual([]);
  });

  it("switches folders and waits for a connected snapshot of the requested folder only", async () => {
    const { deps, calls, publish, listeners } = setUp(snap("connected", "old"));
    const wait = ensureExecutorConnected(deps, "f1");
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["select f1", "start Mac"]);
    publish(snap("connected", "old"));
    publish(snap("connected", "f1"));
    await expect(wait).resolves.toMatchObject({ workspace_id: "f1" });
    expect(listeners.size).toBe(0);
  });

  it.each([
    [
      "an error of the folder",
      (p: (s: ExecutorStatus) => void) => p(snap("error", "f1", "catalog_mismatch")),
      "ko.computer.issue.needs_update",
    ],
    ["no status for 120 s", () => vi.advanceTimersByTime(120_000), "ko.computer.connectTimeout"],
  ])("fails with the executor kind on %s", async (_label, act, message) => {
    const { deps, publish, listeners } = setUp(snap("stopped", null));
    const wait = ensureExecutorConnected(deps, "f1");
    const caught = wait.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(0);
    act(publish);
    expect(await caught).toMatchObject({ kind: "executor", message });
    expect(listeners.size).toBe(0);
  });

  it("fails with the start's own error", async () => {
    const { deps } = setUp(snap("stopped", null));
    deps.start = async () => {
      throw "spawn refused";
    };
    await expect(ensureExecutorConnected(deps, "f1")).rejects.toThrow("spawn refused");
  });

  function otherRun() {
    let endRun: () => void = () => {};
    const waiting: boolean[] = [];
    const watching: AbortSignal[] = [];
    const others = {
      active: () => true,
      ended: (signal: AbortSignal) => {
        watching.push(signal);
        return new Promise<void>((resolve) => (endRun = resolve));
      },
      onWaiting: (flag: boolean) => waiting.push(flag),
    };
    return { others, waiting, watching, endRun: () => endRun() };
  }

  it("waits for another session's run to end before switching the executor, and says so meanwhile", async () => {
    const { deps, calls, publish } = setUp(snap("connected", "old"));
    const run = otherRun();
    deps.otherRuns = run.others;
    const wait = ensureExecutorConnected(deps, "f1");
    await vi.advanceTimersByTimeAsync(100_000);
    expect(calls).toEqual([]);
    expect(run.waiting).toEqual([true]);
    run.endRun();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(["select f1", "start Mac"]);
    expect(run.waiting).toEqual([true, false]);
    publish(snap("connected", "f1"));
    await expect(wait).resolves.toMatchObject({ workspace_id: "f1" });
  });

  it("bounds the whole wait, another session's run included, and says what it waited for", async () => {
    const { deps, calls, listeners } = setUp(snap("connected", "old"));
    const run = otherRun();
    deps.otherRuns = run.others;
    const caught = ensureExecutorConnected(deps, "f1").catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(await caught).toMatchObject({ kind: "executor", message: "ko.computer.runStillActive" });
    expect(calls).toEqual([]);
    expect(run.waiting).toEqual([true, false]);
    expect(run.watching[0].aborted).toBe(true);
    expect(listeners.size).toBe(0);
    run.endRun();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([]);
  });

  it("ends at once when the artist gives up, and switches nothing afterwards", async () => {
    const { deps, calls } = setUp(snap("connected", "old"));
    const run = otherRun();
    deps.otherRuns = run.others;
    const giveUp = new AbortController();
    const caught = ensureExecutorConnected(deps, "f1", 120_000, giveUp.signal).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(5_000);
    giveUp.abort();
    expect(await caught).toBeInstanceOf(ConnectAbandoned);
    expect(run.waiting).toEqual([true, false]);
    run.endRun();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("does not wait for other runs when the executor is stopped", async () => {
    const { deps, calls } = setUp(snap("stopped", null), snap("connected", "f1"));
    deps.otherRuns = { active: () => true, ended: () => new Promise<void>(() => {}), onWaiting: () => {} };
    await expect(ensureExecutorConnected(deps, "f1")).resolves.toMatchObject({ state: "connected" });
    expect(calls).toEqual(["select f1", "start Mac"]);
  });
});

describe("reconnectExecutor", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setUp(answer: ExecutorStatus | Error) {
    const listeners = new Set<(s: ExecutorStatus) => void>();
    const log: string[] = [];
    const deps = {
      start: async () => {
        if (answer instanceof Error) throw answer;
        return answer;
      },
      onStatus: (l: (s: ExecutorStatus) => void) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      deviceName: () => "Mac",
      timers: {
        setTimeout: (f: () => void, ms: number) => setTimeout(f, ms),
        clearTimeout: (h: unknown) => clearTimeout(h as number),
      },
      setReconnecting: (flag: boolean) => log.push(`reconnecting ${flag}`),
      writeStatus: (s: ExecutorStatus) => log.push(`status ${s.state}`),
      invalidateDevices: () => log.push("devices"),
      showError: (e: unknown) => log.push(`error ${(e as Error).message}`),
    };
    return { deps, log, listeners, publish: (s: ExecutorStatus) => [...listeners].forEach((l) => l(s)) };
  }

  it("does not wait when the start answers connected", async () => {
    const { deps, log, listeners } = setUp(snap("connected"));
    await reconnectExecutor(deps);
    expect(log).toEqual(["reconnecting true", "status connected", "reconnecting false", "devices"]);
    expect(listeners.size).toBe(0);
  });

  it("waits for connected or error after a start, at most 120 s", async () => {
    const { deps, log, publish } = setUp(snap("starting"));
    let done = false;
    const run = reconnectExecutor(deps).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    publish(snap("connecting"));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    publish(snap("connected"));
    await run;
    expect(log.at(-2)).toBe("reconnecting false");

    const slow = setUp(snap("starting"));
    const slowRun = reconnectExecutor(slow.deps);
    await vi.advanceTimersByTimeAsync(120_000);
    await slowRun;
    expect(slow.log.at(-1)).toBe("devices");
  });

  it("shows a failed start and still ends the reconnect", async () => {
    const { deps, log, listeners } = setUp(new Error("no"));
    await reconnectExecutor(deps);
    expect(log).toEqual(["reconnecting true", "error no", "reconnecting false", "devices"]);
    expect(listeners.size).toBe(0);
  });
});

it.each([
  [
    {
      signedIn: true,
      alreadyStarted: false,
      connecting: false,
      activeFolder: { available: true },
      state: "stopped" as const,
    },
    true,
  ],
  [
    {
      signedIn: true,
      alreadyStarted: true,
      connecting: false,
      activeFolder: { available: true },
      state: "stopped" as const,
    },
    false,
  ],
  [
    {
      signedIn: true,
      alreadyStarted: false,
      connecting: false,
      activeFolder: { available: false },
      state: "stopped" as const,
    },
    false,
  ],
  [
    {
      signedIn: true,
      alreadyStarted: false,
      connecting: false,
      activeFolder: { available: true },
      state: "error" as const,
    },
    false,
  ],
  [
    {
      signedIn: false,
      alreadyStarted: false,
      connecting: false,
      activeFolder: { available: true },
      state: "stopped" as const,
    },
    false,
  ],
  // A new session's folder becomes the active one while its connection starts the executor.
  [
    {
      signedIn: true,
      alreadyStarted: false,
      connecting: true,
      activeFolder: { available: true },
      state: "stopped" as const,
    },
    false,
  ],
])("automatic start with %j: %s", (input, expected) => {
  expect(shouldAutoStart(input)).toBe(expected);
});

import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { commandBindings, type KorimelError, type Result } from "../bindings";
import { RunFollowing } from "../lib/runs/follower";
import { liveFollowIo } from "./live-io";
import { frame, keyTexts, RUN, T0 } from "../lib/runs/test-frames";
import { WAIT } from "../lib/test-wait";

// The page's side of the native bridge, as the program installs it: invoke answers the reply,
// channels deliver messages by sequence number (possibly out of order).
class FakeBridge {
  window = "main";
  calls: { cmd: string; args: unknown }[] = [];
  channels = new Map<number, (message: unknown) => void>();
  #next = 0;
  answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown> = async () => null;

  invoke(cmd: string, args: Record<string, unknown>) {
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    return this.answer(cmd, args);
  }
  listen() {
    return () => {};
  }
  openChannel(deliver: (message: unknown) => void) {
    const id = this.#next++;
    this.channels.set(id, deliver);
    return id;
  }
  closeChannel(id: number) {
    this.channels.delete(id);
  }
}

class ApiError extends Error {
  override name = "KorimelApiError";
  constructor(readonly error: KorimelError) {
    super(error.message);
  }
  get kind() {
    return this.error.kind;
  }
}

const unwrap = <T>(result: Result<T, KorimelError>): T => {
  if (result.status === "error") throw new ApiError(result.error);
  return result.data;
};

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  (globalThis as { __KORIMEL_IPC__?: unknown }).__KORIMEL_IPC__ = bridge;
});
afterEach(() => {
  delete (globalThis as { __KORIMEL_IPC__?: unknown }).__KORIMEL_IPC__;
});

it("streams a run over a channel from its cursor and finishes it by the run's status", async () => {
  let streams = 0;
  bridge.answer = async (cmd, args) => {
    if (cmd === "api_stream_run_events") {
      streams += 1;
      const id = (args.channel as { toJSON(): Record<string, number> }).toJSON().__korimel_channel__;
      const deliver = bridge.channels.get(id)!;
      if (streams === 1)
        [frame("assistant_delta", { text: "Hi" }, "1"), frame("assistant_delta", { text: "!" }, "2")].forEach(deliver);
      return "closed";
    }
    if (cmd === "api_request") {
      return { id: RUN, session_id: "s1", status: "completed", outcome: null, created_at: T0, finished_at: T0 };
    }
    return null;
  };
  const following = new RunFollowing({ ...liveFollowIo({ commands: commandBindings, unwrap }), texts: keyTexts });
  following.applyEvent("s1", { type: "run.started", runId: RUN, at: T0, userText: "go" });
  await following.followRun("s1", RUN);

  const requests = bridge.calls.map((c) => c.args as Record<string, unknown>);
  expect(bridge.calls.map((c) => c.cmd)).toEqual(["api_stream_run_events", "api_request", "api_stream_run_events"]);
  expect(requests[0]).toMatchObject({ runId: RUN, lastEventId: null, channel: { __korimel_channel__: 0 } });
  expect(requests[1]).toEqual({ method: "GET", path: `/v1/runs/${RUN}`, body: null });
  expect(requests[2]).toMatchObject({ lastEventId: "2", channel: { __korimel_channel__: 1 } });
  const timeline = following.timeline("s1");
  expect(timeline.items.at(-1)).toMatchObject({ text: "Hi!", streaming: false });
  expect(timeline.activeRunId).toBeNull();
});

// The native side refuses an id it cannot take; the page tries again as after any failure.
it.each([RUN, "not-a-uuid"])("retries a refusal of run id %s like any other failure", async (runId) => {
  bridge.answer = async (cmd) => {
    if (cmd === "api_stream_run_events") {
      throw { kind: "validation", message: "Invalid run ID.", status: null, code: null, details: [] };
    }
    return null;
  };
  const waits: number[] = [];
  const timers = {
    now: () => Date.parse(T0),
    setTimeout: (_: () => void, ms: number) => waits.push(ms),
    clearTimeout: () => {},
  };
  const following = new RunFollowing({
    ...liveFollowIo({ commands: commandBindings, unwrap }),
    texts: keyTexts,
    timers,
  });
  following.applyEvent("s1", { type: "run.started", runId, at: T0 });
  const done = following.followRun("s1", runId);
  await vi.waitFor(() => expect(waits).toEqual([2_000]), WAIT);
  expect(bridge.calls.map((c) => [c.cmd, (c.args as { runId?: string }).runId])).toEqual([
    ["api_stream_run_events", runId],
  ]);
  expect(following.timeline("s1").stream).toBe("reconnecting");
  following.stopAll();
  await done;
});

it("percent-encodes ids into the history path and checks the answer", async () => {
  bridge.answer = async () => [
    { run_id: "r", status: "running", outcome: "odd", user_message: null, assistant_message: null },
  ];
  const io = liveFollowIo({ commands: commandBindings, unwrap });
  expect(await io.getHistory("a/b")).toEqual([
    { runId: "r", status: "running", outcome: null, userMessage: null, assistantMessage: null, attachments: [] },
  ]);
  expect(bridge.calls[0].args).toEqual({ method: "GET", path: "/v1/sessions/a%2Fb/history?limit=100", body: null });
  bridge.answer = async () => [{ run_id: "r", status: "running" }];
  await expect(io.getHistory("a")).rejects.toThrow("unexpected session history (0.user_message");
  bridge.answer = async () => ({ runs: [] });
  await expect(io.getHistory("a")).rejects.toThrow("unexpected session history");
});

it("leaves no channel open once the streams of many sessions ended, replayed, finished or stopped", async () => {
  const uuid = (n: number) => `${String(n).padStart(8, "0")}-2222-3333-4444-555555555555`;
  const sessions = Array.from({ length: 12 }, (_, n) => ({ id: `s${n}`, done: uuid(2 * n), running: uuid(2 * n + 1) }));
  const cancelled = new Map<string, () => void>();
  bridge.answer = async (cmd, args) => {
    if (cmd === "api_stream_run_events") {
      const id = (args.channel as { toJSON(): Record<string, number> }).toJSON().__korimel_channel__;
      bridge.channels.get(id)!(frame("assistant_delta", { text: "Hi" }, "1", { run: args.runId as string }));
      // The running runs of odd sessions stream until their session is stopped.
      const held = sessions.find((s) => s.running === args.runId && Number(s.id.slice(1)) % 2 === 1);
      if (held) await new Promise<void>((resolve) => cancelled.set(args.streamId as string, resolve));
      return "closed";
    }
    if (cmd === "api_cancel_stream") cancelled.get(args.streamId as string)?.();
    if (cmd === "api_request") {
      const path = (args as { path: string }).path;
      const session = sessions.find((s) => path.includes(`/${s.id}/`));
      if (session)
        return [
          { run_id: session.done, status: "completed", outcome: null, user_message: "a", assistant_message: "b" },
          { run_id: session.running, status: "running", outcome: null, user_message: "c", assistant_message: null },
        ];
      const run = path.split("/").at(-1);
      return { id: run, session_id: "s", status: "completed", outcome: null, created_at: T0, finished_at: T0 };
    }
    return null;
  };
  const following = new RunFollowing({ ...liveFollowIo({ commands: commandBindings, unwrap }), texts: keyTexts });
  for (const session of sessions) await following.getTimeline(session.id);
  await vi.waitFor(() => expect(cancelled.size).toBe(6), WAIT);
  for (const session of sessions) following.stopSession(session.id);
  const opened = bridge.calls.filter((c) => c.cmd === "api_stream_run_events").length;
  expect(opened).toBeGreaterThanOrEqual(sessions.length * 2);
  await vi.waitFor(() => expect(bridge.channels.size).toBe(0), WAIT);
});

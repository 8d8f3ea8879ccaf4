import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ErrorKind } from "../../bindings";
import type { HistoryRun, RunRecord } from "../contracts/run";
import { KorimelApiError } from "../errors";
import { frameEventId, frameToRunEvent, type SseFrame } from "./events";
import { RunFollowing, type FollowIo } from "./follower";
import { frame, keyTexts, RUN, T0 } from "./test-frames";
import type { RunEvent, RunStatus, Timeline } from "./types";

type StreamRequest = Parameters<FollowIo["openStream"]>[0];
// One scripted answer of the stream command: frames to send, then how it ends.
type Script = { frames?: SseFrame[]; fail?: ErrorKind; status?: number; code?: string; hang?: boolean };

class FakeIo implements FollowIo {
  opened: StreamRequest[] = [];
  cancelled: string[] = [];
  scripts: Script[] = [];
  runStatus: RunStatus = "running";
  history: HistoryRun[] = [];
  replay = new Map<string, SseFrame[]>();
  #hanging = new Map<string, () => void>();
  #ids = 0;

  newStreamId = () => `stream-${++this.#ids}`;

  async openStream(request: StreamRequest): Promise<unknown> {
    this.opened.push(request);
    if (this.replay.has(request.runId)) {
      this.replay.get(request.runId)!.forEach(request.onFrame);
      return "closed";
    }
    const script = this.scripts.shift() ?? { hang: true };
    await Promise.resolve();
    script.frames?.forEach(request.onFrame);
    if (script.fail) throw new KorimelApiError(script.fail, script.fail, script.status, script.code);
    if (script.hang) await new Promise<void>((resolve) => this.#hanging.set(request.streamId, resolve));
    return "closed";
  }

  cancelStream(streamId: string) {
    this.cancelled.push(streamId);
    this.#hanging.get(streamId)?.();
  }

  async getRun(runId: string): Promise<RunRecord> {
    return { id: runId, sessionId: "s1", status: this.runStatus, outcome: null, createdAt: T0, finishedAt: null };
  }

  async getHistory(): Promise<HistoryRun[]> {
    return this.history;
  }
}

function setUp() {
  const io = new FakeIo();
  const following = new RunFollowing(Object.assign(io, { texts: keyTexts }));
  const seen: { event: RunEvent; timeline: Timeline }[] = [];
  following.subscribe((_session, event, timeline) => seen.push({ event, timeline }));
  const states = () =>
    seen.filter((s) => s.event.type === "stream.state").map((s) => (s.event as { state: string }).state);
  following.applyEvent("s1", { type: "run.started", runId: RUN, at: T0, userText: "Go" });
  return { io, following, seen, states };
}

// Another run of the session.
const RUN_2 = "22222222-3333-4444-5555-666666666666";
const delta = (id: string, text: string) => frame("assistant_delta", { text }, id);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(T0));
});
afterEach(() => vi.useRealTimers());

describe("frames and cursors", () => {
  it.each([
    ["0", 0],
    ["0012", 12],
    ["999999999999999", 999999999999999],
    ["1234567890123456", undefined],
    ["-1", undefined],
    ["", undefined],
    [null, undefined],
  ])("frame id %j gives event id %j", (id, expected) => {
    expect(frameEventId(id)).toBe(expected);
  });

  it("drops a frame with id 0 and resumes after 0012 from 12", async () => {
    const { io, following } = setUp();
    io.scripts = [{ frames: [delta("0", "zero"), delta("0012", "twelve")] }];
    const done = following.followRun("s1", RUN);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(following.timeline("s1").items.map((i) => ("text" in i ? i.text : ""))).toEqual(["Go", "twelve"]);
    expect(io.opened.map((o) => o.lastEventId)).toEqual([null, "12"]);
    following.stopAll();
    await done;
  });

  it.each([
    [
      "an unknown name with an id moves the cursor and marks the stream live",
      frame("future_event", {}, "4"),
      { type: "stream.state", state: "live", eventId: 4 },
    ],
    ["an unknown name without an id gives nothing", frame("future_event", {}), null],
    [
      "an envelope of version 2 is skipped",
      { id: "5", event: "assistant_delta", data: JSON.stringify({ version: 2, run_id: RUN, data: { text: "x" } }) },
      null,
    ],
    [
      "an envelope without data is skipped",
      { id: "5", event: "assistant_delta", data: JSON.stringify({ version: 1, run_id: RUN }) },
      null,
    ],
    ["data that is not JSON is skipped", { id: "5", event: "assistant_delta", data: "{oops" }, null],
    ["a delta without text is skipped", frame("assistant_delta", { txt: "x" }, "5"), null],
  ])("%s", (_label, f, expected) => {
    const event = frameToRunEvent(f as SseFrame, T0, keyTexts);
    if (expected === null) expect(event).toBeNull();
    else expect(event).toMatchObject(expected);
  });
});

describe("following a run", () => {
  it("resumes a stream that ended without applying any event twice", async () => {
    const { io, following, states } = setUp();
    io.scripts = [
      { frames: [delta("1", "a"), delta("2", "b"), delta("3", "c")] },
      {
        frames: [
          delta("2", "b"),
          delta("3", "c"),
          delta("4", "d"),
          frame("run_finished", { status: "completed" }, "5"),
        ],
      },
    ];
    const done = following.followRun("s1", RUN);
    await vi.advanceTimersByTimeAsync(999);
    expect(following.timeline("s1").stream).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(1);
    await done;
    const timeline = following.timeline("s1");
    expect(timeline.items.map((i) => ("text" in i ? i.text : ""))).toEqual(["Go", "abcd"]);
    expect(timeline.activeRunId).toBeNull();
    expect(io.opened.map((o) => o.lastEventId)).toEqual([null, "3"]);
    expect(states()).toEqual(["reconnecting", "live"]);
    expect(following.isFollowing(RUN)).toBe(false);
  });

  it("shows offline from the third attempt without a frame, waits 10 s from then, and a frame resets the count", async () => {
    const { io, following, states } = setUp();
    io.scripts = [
      { fail: "network" },
      { fail: "network" },
      { fail: "http" },
      { fail: "network" },
      { frames: [delta("1", "x")] },
    ];
    const done = following.followRun("s1", RUN);
    const opensAfter = async (ms: number) => {
      await vi.advanceTimersByTimeAsync(ms);
      return io.opened.length;
    };
    expect(await opensAfter(0)).toBe(1);
    expect(await opensAfter(1_999)).toBe(1);
    expect(await opensAfter(1)).toBe(2);
    expect(await opensAfter(5_000)).toBe(3);
    expect(await opensAfter(9_999)).toBe(3);
    expect(await opensAfter(1)).toBe(4);
    expect(await opensAfter(10_000)).toBe(5);
    expect(states()).toEqual([
      "reconnecting",
      "live",
      "reconnecting",
      "live",
      "offline",
      "live",
      "offline",
      "live",
      "reconnecting",
    ]);
    expect(await opensAfter(1_000)).toBe(6);
    following.stopAll();
    await done;
  });

  // A service that refuses this version refuses every later try as well.
  it.each<[string, Script]>([
    ["not_found", { fail: "not_found" }],
    ["session_expired", { fail: "session_expired" }],
    ["unauthorized", { fail: "unauthorized" }],
    ["a refusal as too old (426)", { fail: "http", status: 426 }],
    ["a refusal as too old (its code)", { fail: "http", status: 400, code: "APP_UPDATE_REQUIRED" }],
  ])("ends following at once on %s, and says it no longer retries", async (_, refusal) => {
    const { io, following, states } = setUp();
    io.scripts = [refusal];
    await following.followRun("s1", RUN);
    expect(states()).toEqual(["lost"]);
    expect(io.opened).toHaveLength(1);
    expect(following.isFollowing(RUN)).toBe(false);
  });

  // The service's 400 or 422, and the native side's refusal of an id it cannot take.
  it.each([
    ["a run id", RUN],
    ["an id that is no UUID", "../runs/1"],
  ])("retries a refused request for %s like any other failure", async (_, runId) => {
    const { io, following, states } = setUp();
    following.applyEvent("s1", { type: "run.started", runId, userText: "x", attachments: [], at: T0 });
    io.scripts = [{ fail: "validation" }, { fail: "validation" }, { fail: "validation" }];
    const done = following.followRun("s1", runId);
    await vi.advanceTimersByTimeAsync(17_100);
    expect(io.opened.map((o) => o.runId)).toEqual([runId, runId, runId, runId]);
    expect(states()).toEqual(["reconnecting", "live", "reconnecting", "live", "offline", "live"]);
    expect(following.isFollowing(runId)).toBe(true);
    following.stopAll();
    await done;
  });

  it("takes the pending events of a run that ended during the break, then finishes it", async () => {
    const { io, following } = setUp();
    io.runStatus = "cancelled";
    io.scripts = [{ frames: [delta("1", "a")] }, { frames: [delta("2", "b")] }];
    await following.followRun("s1", RUN);
    const timeline = following.timeline("s1");
    expect(timeline.items.at(-1)).toMatchObject({ text: "ab", streaming: false });
    expect(timeline.activeRunId).toBeNull();
    expect(io.opened.map((o) => o.lastEventId)).toEqual([null, "1"]);
  });

  it("ends without applying anything when the session is deleted during a back-off", async () => {
    const { io, following, seen } = setUp();
    io.scripts = [{ fail: "network" }];
    const done = following.followRun("s1", RUN);
    await vi.advanceTimersByTimeAsync(100);
    const before = seen.length;
    following.stopSession("s1");
    await done;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(seen).toHaveLength(before);
    expect(io.opened).toHaveLength(1);
    expect(following.timeline("s1").items).toEqual([]);
  });

  it("cancels the open stream on sign-out and applies none of its later frames", async () => {
    const { io, following, seen } = setUp();
    io.scripts = [{ hang: true }];
    const done = following.followRun("s1", RUN);
    await vi.advanceTimersByTimeAsync(0);
    const late = io.opened[0].onFrame;
    const before = seen.length;
    following.stopAll();
    late(delta("1", "too late"));
    await done;
    expect(io.cancelled).toEqual([io.opened[0].streamId]);
    expect(seen).toHaveLength(before);
  });
});

describe("rebuilding a session from its history", () => {
  const entry = (n: number, status: RunStatus = "completed"): HistoryRun => ({
    runId: `run-${n}`,
    status,
    outcome: n === 1 ? "usage_limit" : null,
    userMessage: `ask ${n}`,
    assistantMessage: `answer ${n}`,
    attachments: [],
  });

  it("replays the streams of the last 12 runs of 15 and only the messages of the first 3", async () => {
    const { io, following } = setUp();
    io.history = Array.from({ length: 15 }, (_, i) => entry(i + 1));
    for (let n = 4; n <= 15; n += 1) {
      io.replay.set(`run-${n}`, [
        frame("tool_requested", { request_id: `tool-${n}`, operation: "maya.scene.create_cube" }, "1", {
          run: `run-${n}`,
          at: "2026-12-01T08:00:00.000Z",
        }),
        frame("run_finished", { status: "completed" }, "2", { run: `run-${n}`, at: "2026-12-01T08:01:00.000Z" }),
      ]);
    }
    const timeline = await following.getTimeline("s9");
    expect(io.opened.map((o) => o.runId)).toEqual(Array.from({ length: 12 }, (_, i) => `run-${i + 4}`));
    expect(io.opened.every((o) => o.lastEventId === null)).toBe(true);
    const ofRun = (run: string) => timeline.items.filter((i) => i.runId === run).map((i) => i.kind);
    expect(ofRun("run-1")).toEqual(["user", "assistant", "outcome"]);
    expect(ofRun("run-3")).toEqual(["user", "assistant"]);
    expect(ofRun("run-4")).toEqual(["user", "tool", "assistant"]);
    expect(timeline.items.find((i) => i.id === "run-4:user")?.createdAt).toBe("2026-12-01T08:01:00.000Z");
    expect(timeline.items.find((i) => i.id === "tool-4")).toMatchObject({ status: "uncertain" });
    expect(timeline.activeRunId).toBeNull();
    expect(timeline.cursors["run-4"]).toBe(2);
  });

  it("does not replay a running run and follows it from the start of its stream", async () => {
    const { io, following } = setUp();
    io.history = [entry(1), { ...entry(2, "running"), runId: RUN_2, assistantMessage: "So far" }];
    io.replay.set("run-1", []);
    io.scripts = [{ frames: [frame("assistant_delta", { text: "So far" }, "1", { run: RUN_2 })], hang: true }];
    const timeline = await following.getTimeline("s1");
    expect(timeline.activeRunId).toBe(RUN_2);
    expect(timeline.items.filter((i) => i.runId === RUN_2).map((i) => i.kind)).toEqual(["user"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(io.opened.map((o) => [o.runId, o.lastEventId])).toEqual([
      ["run-1", null],
      [RUN_2, null],
    ]);
    expect(following.isFollowing(RUN_2)).toBe(true);
    expect(following.timeline("s1").items.filter((i) => i.kind === "assistant" && i.runId === RUN_2)).toMatchObject([
      { text: "So far" },
    ]);
    // The timeline handed out is the kept one, not a copy: what followed left it as it was.
    expect(timeline.items.filter((i) => i.runId === RUN_2).map((i) => i.kind)).toEqual(["user"]);
    following.stopAll();
  });

  it("keeps a timeline whose run is followed live instead of the rebuilt one", async () => {
    const { io, following } = setUp();
    io.scripts = [{ frames: [delta("1", "live text")], hang: true }];
    void following.followRun("s1", RUN);
    await vi.advanceTimersByTimeAsync(0);
    io.history = [];
    const timeline = await following.getTimeline("s1");
    expect(timeline.items.at(-1)).toMatchObject({ text: "live text" });
    following.stopAll();
  });
});

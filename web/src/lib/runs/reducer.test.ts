import { describe, expect, it } from "vitest";
import { frameToRunEvent } from "./events";
import { applyRunEvent, applyRunEvents, emptyTimeline, finishedSteps, resultReferences } from "./reducer";
import { frame, keyTexts, play, RUN, T0 } from "./test-frames";
import type { SseFrame } from "./events";
import type { AssistantItem, LibraryAssetsItem, RunEvent, ToolItem, Timeline } from "./types";

const T1 = "2026-12-14T10:00:05.000Z";

const started = frame("run_started", {}, "1");
const requested = (id: string, operation = "maya.scene.create_cube", args: object = {}) =>
  frame("tool_requested", { request_id: id, operation, arguments: args });

function tool(timeline: Timeline, id: string): ToolItem {
  const item = timeline.items.find((i) => i.id === id);
  if (!item || item.kind !== "tool") throw new Error(`no tool ${id}`);
  return item;
}

const asset = (id: string) => ({
  id,
  provider: "polyhaven",
  provider_name: "Poly Haven",
  name: `Asset ${id}`,
  kind: "model",
  licence: "CC0-1.0",
  source_url: "javascript:alert(1)",
});

describe("every event kind", () => {
  it("builds the items each event names", () => {
    const t = play([
      started,
      frame("assistant_delta", { text: "Hel" }),
      frame("assistant_delta", { text: "lo" }),
      requested("r1", "blender.script", { source: "/p/a.blend" }),
      frame("assistant_delta", { text: "More" }),
      frame("tool_progress", { request_id: "r1", fraction: 0.5, message: "half" }),
      frame("operation_usage", { request_id: "r1", seconds: 2.5, job_id: "j", technical_verification: "PASSED" }),
      frame("deliverable_report", { request_id: "r1", native_project: "/p/b.blend", application: "", failed: ["x"] }),
      frame("tool_result", { request_id: "r1", data: { output: "done well", result_ref: "res://1", bytes: 3 } }),
      frame("task_list", { tasks: [{ id: "t1", title: "Model", status: "weird" }] }),
      frame("task_list", { tasks: [{ id: "t1", title: "Model", status: "completed" }] }),
      frame("run_recovered", {}),
      frame("run_error", { nope: 1 }),
      frame("visual_inspection", { verdict: "acceptable", findings: [{ severity: "huge" }], confidence: "?" }, "9"),
      frame("run_usage", { model_calls: 2, input_tokens: 10 }),
      frame("run_outcome", { outcome: "partial", reason: "x", tasks: { unfinished: [{ id: "u", title: "U" }] } }),
    ]);
    expect(t.items.map((i) => i.id)).toEqual([
      `${RUN}:assistant:0`,
      "r1",
      `${RUN}:assistant:1`,
      `${RUN}:plan`,
      `${RUN}:notice:4`,
      `${RUN}:notice:5`,
      `${RUN}:inspection:9`,
      `${RUN}:outcome`,
    ]);
    expect((t.items[0] as AssistantItem).text).toBe("Hello");
    expect((t.items[0] as AssistantItem).streaming).toBe(false);
    expect((t.items[2] as AssistantItem).streaming).toBe(true);
    const r1 = tool(t, "r1");
    expect(r1).toMatchObject({
      application: "blender",
      status: "succeeded",
      progress: 1,
      summary: "done well",
      output: "done well",
      storedResult: { ref: "res://1", sha256: null, bytes: 3 },
      receipt: { seconds: 2.5, jobId: "j", verification: "PASSED", nativeRunId: null },
      finishedAt: T0,
    });
    expect(r1.deliverable).toMatchObject({
      nativeProject: "/p/b.blend",
      application: null,
      failed: ["x"],
      artistReview: "PENDING",
    });
    expect(t.items[3]).toMatchObject({ kind: "plan", tasks: [{ status: "completed", result: null }] });
    expect(t.items[4]).toMatchObject({ tone: "info", text: "ko.session.runRecovered" });
    expect(t.items[5]).toMatchObject({ tone: "error", text: "ko.session.runFailed" });
    expect(t.items[6]).toMatchObject({
      findings: [{ aspect: "other", observation: "", severity: "info" }],
      confidence: "low",
      model: null,
    });
    expect(t.usage).toEqual({ modelCalls: 2, inputTokens: 10, outputTokens: 0, toolCalls: 0 });
    expect(t.items[7]).toMatchObject({ outcome: "partial", reason: "x", unfinished: [{ id: "u", status: "pending" }] });
    expect(t.activeRunId).toBe(RUN);
    expect(finishedSteps(t).map((s) => s.id)).toEqual(["r1"]);
    expect(resultReferences(t)).toEqual([{ ref: "res://1", operation: "blender.script", requestId: "r1" }]);
  });

  it("asks, answers and uses ready-made assets", () => {
    const t = play([
      started,
      frame("assistant_delta", { text: "Let me look" }),
      frame("assets_permission_required", { request_id: "q1", query: "chair", kind: "lamp" }),
      frame("assets_permission_required", { request_id: "q1", query: "again" }),
      frame("asset_candidates", {
        query: "chair",
        chosen: "bad",
        candidates: [asset("a-1"), { id: "bad" }, asset("a-2")],
      }),
      frame("asset_used", { asset: asset("a-2"), application: "", directory: "/p/assets" }),
      frame("asset_used", { asset: asset("zzz"), application: "blender" }),
    ]);
    const question = t.items.find((i) => i.kind === "asset_question");
    expect(question).toMatchObject({ query: "chair", assetKind: "model", status: "search" });
    expect((question as { providers: string[] }).providers).toEqual(["Poly Haven", "ambientCG", "Grab3D"]);
    const libraries = t.items.filter((i): i is LibraryAssetsItem => i.kind === "library_assets");
    expect(libraries.map((l) => l.id)).toEqual([`${RUN}:library:0`, `${RUN}:library:1`]);
    expect(libraries[0].candidates.map((c) => c.id)).toEqual(["a-1", "a-2"]);
    expect(libraries[0].chosen).toBe("a-2");
    expect(libraries[0].used).toMatchObject({ application: null, directory: "/p/assets" });
    expect(libraries[0].candidates[0].sourceUrl).toBeNull();
    expect(libraries[1]).toMatchObject({ query: "", chosen: "zzz", used: { application: "blender" } });
    expect((t.items[0] as AssistantItem).streaming).toBe(false);
  });

  it("turns an answer after the end into the decision, but never overwrites one with ended", () => {
    const asked = [started, frame("assets_permission_required", { request_id: "q1", query: "rock" })];
    const ended = play([...asked, frame("run_finished", { status: "completed" })]);
    expect(ended.items[0]).toMatchObject({ status: "ended" });
    const late = play([frame("assets_permission_resolved", { request_id: "q1", decision: "build" })], ended);
    expect(late.items[0]).toMatchObject({ status: "build" });
    const searched = play([...asked, frame("assets_permission_resolved", { request_id: "q1", decision: "search" })]);
    const event = { type: "assets.answered", runId: RUN, requestId: "q1", decision: "ended" } as const;
    expect(applyRunEvent(searched, event, keyTexts).items[0]).toMatchObject({ status: "search" });
  });

  it("keeps a user item once and the text given with the start", () => {
    const event: RunEvent = { type: "run.started", runId: RUN, at: T0, userText: "Make a cube", attachments: [] };
    const once = applyRunEvent(applyRunEvent(emptyTimeline("s1"), event, keyTexts), event, keyTexts);
    expect(once.items).toEqual([{ kind: "user", id: `${RUN}:user`, runId: RUN, createdAt: T0, text: "Make a cube" }]);
  });

  it("adds a final text only when the run streamed none", () => {
    expect(
      play([started, frame("assistant_delta", { text: "a" }), frame("message_final_never_sent", {})]).items,
    ).toHaveLength(1);
    const final = { type: "message.final", runId: RUN, at: T0, text: "Answer" } as const;
    expect(applyRunEvent(play([started]), final, keyTexts).items).toMatchObject([{ text: "Answer", streaming: false }]);
    expect(applyRunEvent(play([started, frame("assistant_delta", { text: "a" })]), final, keyTexts).items).toHaveLength(
      1,
    );
    expect(applyRunEvent(play([started]), { ...final, text: "" }, keyTexts).items).toHaveLength(0);
  });
});

describe("tool results", () => {
  it.each([
    ["a step never requested", [], { operation: "operation", status: "succeeded", createdAt: T1 }],
    ["approval_denied", [requested("r1")], { status: "denied", errorCode: "approval_denied", summary: "no" }],
    ["timeout", [requested("r1")], { status: "uncertain", errorCode: "timeout" }],
    ["cancelled", [requested("r1")], { status: "cancelled" }],
    ["any other code", [requested("r1")], { status: "failed", errorCode: "boom" }],
  ] as const)("%s", (label, before, expected) => {
    const result =
      label === "a step never requested"
        ? frame("tool_result", { request_id: "r1", data: { output: { message: "made" } } }, null, { at: T1 })
        : frame("tool_result", {
            request_id: "r1",
            error: { code: label === "any other code" ? "boom" : label, message: "no" },
          });
    expect(tool(play([started, ...before, result]), "r1")).toMatchObject(expected);
  });

  it.each([
    [{ status: "CANCELLED" }, "cancelled", "s"],
    [{ status: "FAILED", error: "x".repeat(500) }, "failed", "x".repeat(400)],
    [{ status: "UNAVAILABLE" }, "failed", "s"],
    [{ status: "OK" }, "succeeded", "s"],
  ])("an ok result with output %j reads %s", (output, status, summary) => {
    const t = play([
      started,
      requested("r1"),
      frame("tool_result", { request_id: "r1", data: { summary: "s", output } }),
    ]);
    expect(tool(t, "r1")).toMatchObject({ status, summary });
  });

  it("gives no event for a result with neither data nor error", () => {
    expect(frameToRunEvent(frame("tool_result", { request_id: "r1" }), T0, keyTexts)).toBeNull();
  });

  it("leaves a finished step alone on progress, but a later result replaces it", () => {
    const done = play([
      started,
      requested("r1"),
      frame("tool_result", { request_id: "r1", error: { code: "x", message: "m" } }),
    ]);
    const progressed = play([frame("tool_progress", { request_id: "r1", fraction: 0.2, message: "late" })], done);
    expect(progressed).toBe(done);
    const replaced = play([frame("tool_result", { request_id: "r1", data: { output: "ok now" } })], done);
    expect(tool(replaced, "r1")).toMatchObject({ status: "succeeded", summary: "ok now" });
  });

  it("moves an active step to waiting for approval and back", () => {
    const waiting = play([
      started,
      requested("r1"),
      frame("approval_required", { request_id: "r1", fraction: 0.1, message: "ok?", phase: "running" }),
    ]);
    expect(tool(waiting, "r1")).toMatchObject({ status: "awaiting_approval", message: "ok?" });
    const running = play([frame("tool_progress", { request_id: "r1", fraction: 0.6, message: "go" })], waiting);
    expect(tool(running, "r1")).toMatchObject({ status: "running", progress: 0.6 });
  });
});

describe("the run's end", () => {
  it.each([
    ["cancelled", "cancelled", "ko.session.stoppedEarly"],
    ["failed", "uncertain", "ko.session.noResult"],
    ["completed", "uncertain", "ko.session.noResult"],
  ])("a run that ends %s leaves an active step %s", (status, toolStatus, summary) => {
    const t = play([
      started,
      requested("r1"),
      frame("tool_progress", { request_id: "r1", fraction: 0.3, message: "m" }),
      frame("assistant_delta", { text: "working" }),
      frame("stream_heartbeat", {}, "2"),
      frame("run_finished", { status }, null, { at: T1 }),
    ]);
    expect(tool(t, "r1")).toMatchObject({ status: toolStatus, summary, finishedAt: T1 });
    expect(t.items.at(-1)).toMatchObject({ kind: "assistant", streaming: false });
    expect(t.activeRunId).toBeNull();
    expect(t.stream).toBeNull();
    expect(play([frame("tool_progress", { request_id: "r1", fraction: 0.9, message: "late" })], t)).toBe(t);
  });

  it("keeps the summary a step already has", () => {
    const t = play([
      started,
      requested("r1"),
      frame("tool_result", { request_id: "r1", error: { code: "x", message: "m" } }),
      requested("r2"),
      frame("run_finished", { status: "cancelled" }),
    ]);
    expect(tool(t, "r1")).toMatchObject({ status: "failed", summary: "m" });
    expect(tool(t, "r2").summary).toBe("ko.session.stoppedEarly");
  });

  it.each([
    ["cancelled", ["completed", "in_progress", "pending", "failed"]],
    ["failed", ["completed", "in_progress", "pending", "failed"]],
  ])("a run that ends %s leaves its plan's tasks as the service gave them: %j", (status, statuses) => {
    const tasks = ["completed", "in_progress", "pending", "failed"].map((s, i) => ({
      id: `t${i}`,
      title: `T${i}`,
      status: s,
    }));
    const t = play([started, frame("task_list", { tasks }), frame("run_finished", { status })]);
    const plan = t.items.find((item) => item.kind === "plan");
    expect(plan?.kind === "plan" && plan.tasks.map((task) => task.status)).toEqual(statuses);
  });

  it("notes usage_limit once and ignores outcomes that need no note", () => {
    const t = play([
      started,
      frame("run_outcome", { outcome: "completed" }),
      frame("run_outcome", { outcome: "usage_limit", reason: "week_limit", resets_at: "" }),
      frame("run_outcome", { outcome: "usage_limit", reason: "session_limit", resets_at: T1 }),
      frame("run_outcome", { outcome: "nonsense" }),
    ]);
    expect(t.items).toEqual([
      {
        kind: "outcome",
        id: `${RUN}:outcome`,
        runId: RUN,
        createdAt: T0,
        outcome: "usage_limit",
        reason: "week_limit",
        unfinished: [],
      },
    ]);
  });

  it("follows the stream state of the active run only", () => {
    const t = play([started]);
    const state = { type: "stream.state", runId: RUN, state: "reconnecting" } as const;
    expect(applyRunEvent(t, state, keyTexts).stream).toBe("reconnecting");
    expect(applyRunEvent(t, { ...state, runId: "other" }, keyTexts)).toBe(t);
  });
});

describe("idempotence by event id", () => {
  const frames = [
    started,
    frame("assistant_delta", { text: "a" }, "2"),
    frame("tool_requested", { request_id: "r2", operation: "nuke.script" }, "3"),
    frame("assistant_delta", { text: "b" }, "4"),
    frame("notice_of_something_new", {}, "5"),
    frame("run_error", { message: "bad" }, "6"),
  ];

  it("applies the same events twice as once", () => {
    const once = play(frames);
    expect(play(frames, once)).toEqual(once);
    expect(once.cursors).toEqual({ [RUN]: 6 });
  });

  it("drops an event whose id is at or below the cursor, and only for its own run", () => {
    const t = play([frame("assistant_delta", { text: "x" }, "7")]);
    expect(play([frame("assistant_delta", { text: "y" }, "7")], t)).toBe(t);
    const other = play([frame("assistant_delta", { text: "y" }, "7", { run: "r-2" })], t);
    expect(other.cursors).toEqual({ [RUN]: 7, "r-2": 7 });
  });
});

describe("applying a history at once", () => {
  const delta = (text: string, id: string | null, run = RUN) => frame("assistant_delta", { text }, id, { run });
  const events = (frames: SseFrame[]) =>
    frames.map((f) => frameToRunEvent(f, T0, keyTexts)).filter((e): e is RunEvent => e !== null);

  it.each<[string, SseFrame[], SseFrame[]]>([
    [
      "deltas with rising ids, then a step",
      [],
      [started, delta("a", "2"), delta("b", "3"), delta("c", "4"), requested("r1", "nuke.x", {})],
    ],
    ["deltas without ids", [], [delta("a", null), delta("b", null), delta("c", null)]],
    [
      "two runs' deltas interleaved",
      [],
      [delta("a", "1"), delta("b", "1", "r-2"), delta("c", "2"), delta("d", "2", "r-2")],
    ],
    [
      "an id repeated or falling inside a stretch",
      [],
      [delta("a", "2"), delta("b", "2"), delta("c", "5"), delta("d", "3"), delta("e", "6")],
    ],
    ["ids mixed with none", [], [delta("a", "2"), delta("b", null), delta("c", "3")]],
    [
      "a stretch that starts at or below the cursor",
      [delta("x", "4")],
      [delta("a", "3"), delta("b", "4"), delta("c", "5"), delta("d", "6")],
    ],
  ])("gives what one event after another gives: %s", (_, before, frames) => {
    const start = play(before);
    expect(applyRunEvents(start, events(frames), keyTexts)).toEqual(play(frames, start));
  });

  // The list is changed in place while a batch applies; neither the timeline it started from nor
  // the one it gave may change afterwards (the page holds and draws both).
  it("changes neither the timeline it was given nor the one it gave, later", () => {
    const start = play([started, delta("a", "2")]);
    const startCopy = structuredClone(start);
    const batch = events([
      delta("b", "3"),
      requested("r1"),
      frame("tool_progress", { request_id: "r1", fraction: 0.5 }, "5"),
    ]);
    const given = applyRunEvents(start, batch, keyTexts);
    const givenCopy = structuredClone(given);
    const later = applyRunEvent(given, events([requested("r2")])[0], keyTexts);
    applyRunEvents(later, events([delta("c", null), requested("r3")]), keyTexts);
    expect(start).toEqual(startCopy);
    expect(given).toEqual(givenCopy);
    expect(later.items).toHaveLength(given.items.length + 1);
  });
});

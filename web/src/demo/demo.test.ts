import { describe, expect, it, vi } from "vitest";
import type { ExecutorSnapshot } from "../bindings";
import type { KorimelClient, SendOptions } from "../lib/client";
import { parseAppStatus } from "../lib/contracts/app-status";
import { KorimelApiError } from "../lib/errors";
import { deriveAssets } from "../timeline/assets";
import type { AssetQuestionItem, RunEvent, Timeline, ToolItem } from "../lib/runs/types";
import { createDemoClient } from "./client";
import { assetSubject, quotedRequest } from "./engine";
import { WAIT } from "../lib/test-wait";

const texts = { stoppedEarly: "stopped early", noResult: "no result", runRecovered: "recovered", runFailed: "failed" };

// A demo whose waits are a millisecond each, recording every event it applies.
function demo(application = "houdini") {
  const client = createDemoClient({ platform: "linux", delay: 1, texts });
  const events: RunEvent[] = [];
  let timeline: Timeline | null = null;
  client.subscribe((_session, event, next) => {
    events.push(event);
    timeline = next;
  });
  const last = () => timeline as Timeline;
  const send = async (text: string, options: SendOptions = {}) => {
    const session = await client.createSession({ title: "t", deviceId: null, workspaceId: null });
    // A new session works in the first app that is on; the examples' sessions in their own.
    const target =
      session.application === application
        ? session.id
        : (await client.listSessions()).find((s) => s.application === application && s.id !== session.id)!.id;
    const { runId } = await client.sendMessage(target, text, options, []);
    return { sessionId: target, runId };
  };
  const finished = () => vi.waitFor(() => expect(events.some((e) => e.type === "run.finished")).toBe(true), WAIT);
  const pending = async () => {
    await vi.waitFor(async () => expect((await client.executor.status()).pending_approvals).toHaveLength(1), WAIT);
    return (await client.executor.status()).pending_approvals[0]!;
  };
  const question = async () => {
    await vi.waitFor(() => expect(last().items.some((i) => i.kind === "asset_question")).toBe(true), WAIT);
    return last().items.find((i): i is AssetQuestionItem => i.kind === "asset_question")!;
  };
  return { client, events, last, send, finished, pending, question };
}

const tools = (timeline: Timeline) =>
  timeline.items.filter((i): i is ToolItem => i.kind === "tool" && i.runId === timeline.items.at(-1)!.runId);
const reply = (timeline: Timeline) =>
  timeline.items
    .filter((i) => i.kind === "assistant")
    .map((i) => (i.kind === "assistant" ? i.text : ""))
    .join("|");
const finishedStatus = (events: RunEvent[]) =>
  events.filter((e) => e.type === "run.finished").map((e) => (e.type === "run.finished" ? e.status : null));

describe("the scripted scene change", () => {
  it.each([
    { answer: true, status: "succeeded", says: "Done. Everything stays editable in Houdini." },
    { answer: false, status: "denied", says: "Understood. I left the scene unchanged." },
  ])("answered $answer: the change ends $status and the run completes", async ({ answer, status, says }) => {
    const d = demo();
    await d.send("Add smoke to the chimney");
    const approval = await d.pending();
    expect(approval).toMatchObject({ operation: "houdini.pyro.build_network", description: "Demo scene change" });
    expect(JSON.parse(approval.arguments)).toEqual({
      source: "/obj/smoke_source",
      voxel_size: 0.05,
      output: "pyro_out",
    });
    const waiting = d.last().items.find((i): i is ToolItem => i.kind === "tool" && i.id === approval.request_id)!;
    expect(waiting.status).toBe("awaiting_approval");

    await d.client.executor.resolveApproval(approval.request_id, answer);
    await d.finished();
    const [inspect, change] = tools(d.last());
    expect(inspect).toMatchObject({
      operation: "houdini.scene.inspect",
      status: "succeeded",
      receipt: { seconds: 1.2, nativeStatus: "SUCCEEDED" },
    });
    expect(change!.status).toBe(status);
    expect(reply(d.last())).toContain(says);
    expect(reply(d.last())).toContain('Plan for "Add smoke to the chimney": add a small editable network');
    expect(finishedStatus(d.events)).toEqual(["completed"]);
    expect((await d.client.executor.status()).pending_approvals).toEqual([]);
    // The answer was taken: a second one is refused as the live executor refuses it.
    await expect(d.client.executor.resolveApproval(approval.request_id, true)).rejects.toThrow(
      "This approval is no longer pending on this computer.",
    );
  });

  it("works on the session's own application", async () => {
    const d = demo("blender");
    await d.send("Add a lamp post");
    const approval = await d.pending();
    expect(approval.operation).toBe("blender.object.create");
    await d.client.executor.resolveApproval(approval.request_id, true);
    await d.finished();
    expect(reply(d.last())).toContain("Done. Everything stays editable in Blender.");
  });

  it("cancelled while the approval waits: ends cancelled, empties the approvals and says nothing more", async () => {
    const d = demo();
    const { sessionId } = await d.send("Add smoke to the chimney");
    const approval = await d.pending();
    await expect(d.client.deleteSession(sessionId)).rejects.toMatchObject({ status: 409, code: "RUN_ACTIVE" });

    await d.client.cancelRun(sessionId);
    expect(finishedStatus(d.events)).toEqual(["cancelled"]);
    expect((await d.client.executor.status()).pending_approvals).toEqual([]);
    expect(tools(d.last()).at(-1)!.status).toBe("cancelled");
    const count = d.events.length;
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(d.events).toHaveLength(count);
    await expect(d.client.executor.resolveApproval(approval.request_id, true)).rejects.toBeInstanceOf(KorimelApiError);
    await expect(d.client.deleteSession(sessionId)).resolves.toBeUndefined();
  });

  it("refuses a second message while a run is active", async () => {
    const d = demo();
    const { sessionId } = await d.send("Add smoke");
    await expect(d.client.sendMessage(sessionId, "again", {}, [])).rejects.toMatchObject({
      status: 409,
      kind: "conflict",
    });
    await d.client.cancelRun(sessionId);
  });
});

describe("asset keywords", () => {
  it.each([
    ["Put two Barrels by the door", "barrel"],
    ["a chair next to a crate", "crate"],
    ["Light it with an HDRI", "overcast sky"],
    ["a grey sky and a rock", "overcast sky"],
    ["some props for the stall", "prop"],
    ["a barrelhouse sign", null],
    ["a skylight", null],
  ])("%s → %s", (text, subject) => {
    expect(assetSubject(text)).toBe(subject);
  });

  it("cuts a long request at a word boundary", () => {
    expect(quotedRequest("short one")).toBe("short one");
    const long = "Build a crumbling stone wall with ivy along the left edge of the courtyard";
    expect(quotedRequest(long)).toBe("Build a crumbling stone wall with ivy along the left edge of…");
    expect(quotedRequest(`${"x".repeat(59)}yz rest`)).toBe(`${"x".repeat(59)}y…`);
  });
});

describe("the asset flow", () => {
  it("asks, searches, waits for the import's approval and uses the chosen barrel", async () => {
    const d = demo();
    const { sessionId, runId } = await d.send("Put a barrel by the door", { assets: "ask" });
    const asked = await d.question();
    expect(asked).toMatchObject({
      query: "barrel",
      assetKind: "model",
      providers: ["Poly Haven", "ambientCG", "Grab3D"],
    });
    await d.client.library.answer(sessionId, runId, asked.requestId, "search");
    const approval = await d.pending();
    expect(approval.operation).toBe("asset__import");
    await d.client.executor.resolveApproval(approval.request_id, true);
    await d.finished();
    const library = d.last().items.find((i) => i.kind === "library_assets");
    expect(library).toMatchObject({
      chosen: "polyhaven:wine_barrel_01",
      used: { directory: "/Projects/demo/assets/polyhaven/wine_barrel_01" },
    });
    expect(tools(d.last()).map((t) => [t.operation, t.status])).toEqual([
      ["asset__fetch", "succeeded"],
      ["asset__import", "succeeded"],
    ]);
    expect(reply(d.last())).toContain("I brought in **Wine Barrel 01** from Poly Haven (CC0)");
    expect(finishedStatus(d.events)).toEqual(["completed"]);
  });

  it("answered build: goes on with the scripted scene change", async () => {
    const d = demo();
    const { sessionId, runId } = await d.send("Put a crate by the door", { assets: "ask" });
    const asked = await d.question();
    await d.client.library.answer(sessionId, runId, asked.requestId, "build");
    const approval = await d.pending();
    expect(approval.operation).toBe("houdini.pyro.build_network");
    expect(reply(d.last())).toContain("Understood, I will build it.\n\nI'll start by reading the open Houdini scene");
    await d.client.cancelRun(sessionId);
  });

  it("with assets never: no library at all", async () => {
    const d = demo();
    const { sessionId } = await d.send("Put a barrel by the door", { assets: "never" });
    await d.pending();
    expect(d.last().items.some((i) => i.kind === "asset_question" || i.kind === "library_assets")).toBe(false);
    await d.client.cancelRun(sessionId);
  });

  it("cancelled while the question waits: the question ends and a late answer is refused", async () => {
    const d = demo();
    const { sessionId, runId } = await d.send("An overcast sky please", { assets: "ask" });
    const asked = await d.question();
    expect(asked.assetKind).toBe("hdri");
    await d.client.cancelRun(sessionId);
    expect(d.last().items.find((i) => i.kind === "asset_question")).toMatchObject({ status: "ended" });
    await expect(d.client.library.answer(sessionId, runId, asked.requestId, "search")).rejects.toMatchObject({
      status: 409,
    });
    expect(finishedStatus(d.events)).toEqual(["cancelled"]);
  });
});

describe("the demo's simulations", () => {
  it("starts the executor through its states in 1, 4 and 5 delays", async () => {
    vi.useFakeTimers();
    try {
      const client: KorimelClient = createDemoClient({ platform: "linux", texts });
      const seen: [string, number][] = [];
      const t0 = Date.now();
      client.executor.onStatus((s: ExecutorSnapshot) => seen.push([s.state, Date.now() - t0]));
      await client.executor.start("box");
      await vi.runAllTimersAsync();
      expect(seen).toEqual([
        ["starting", 0],
        ["loading_catalog", 420],
        ["connecting", 1680],
        ["connected", 2100],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("answers files and billing as the screens expect", async () => {
    const { client } = demo();
    await expect(client.files.open("/Projects/demo/a.blend")).rejects.toThrow("Files are not available in demo mode");
    await expect(client.files.reveal("/Projects/demo/a.blend")).rejects.toThrow("Files are not available in demo mode");
    expect(await client.signIn("ana@studio.test", "x")).toMatchObject({ id: "usr-local", displayName: "ana" });
    expect((await client.signIn("", "x")).displayName).toBe("artist");
    const list = await client.listSessions();
    expect(list.map((s) => s.title)).toEqual([
      "Courtyard props",
      "Smoke study",
      "Hanging lantern",
      "Gear mechanism rig",
      "USD handoff check",
    ]);
    // Every answer is a copy: changing it changes nothing in the demo.
    list[0]!.title = "changed";
    expect((await client.listSessions())[0]!.title).toBe("Courtyard props");
  });
});

describe("the demo's answers as the page reads them", () => {
  it("pass the contracts the live client's answers pass", async () => {
    const { client } = demo();
    // The one answer the page checks after the client, as it checks the service's.
    expect(parseAppStatus(await client.updates.status())).toMatchObject({
      updateAvailable: false,
      updateRequired: false,
      reason: null,
    });
  });

  it("make a new session in Houdini, turned off in the apps list or not, and its run speaks of the open Houdini scene", async () => {
    const { client, send, finished, pending, last } = demo();
    expect((await client.apps.list()).apps.find((a) => a.id === "houdini")?.enabled).toBe(false);
    const made = await client.createSession({ title: "a", deviceId: null, workspaceId: null });
    expect(made.application).toBe("houdini");
    const { sessionId } = await send("Add smoke to the chimney");
    expect(sessionId).not.toMatch(/^ses-(lantern|courtyard|smoke)/);
    const approval = await pending();
    expect(approval.operation).toBe("houdini.pyro.build_network");
    await client.executor.resolveApproval(approval.request_id, false);
    await finished();
    expect(reply(last())).toContain("I'll start by reading the open Houdini scene");
  });
});

describe("the example timelines", () => {
  it("keep the lantern as one scene whose second revision failed its checks", async () => {
    const { client } = demo();
    const assets = deriveAssets((await client.getTimeline("ses-lantern")).items);
    expect(assets.map((a) => [a.name, a.revisions.length])).toEqual([["Blender", 2]]);
    const [first, second] = assets[0]!.revisions;
    expect([first!.deliverable.technicalAcceptance, second!.deliverable.technicalAcceptance, second!.parent]).toEqual([
      "PASSED",
      "FAILED",
      1,
    ]);
  });

  it("show every kind of timeline item and every noted outcome", async () => {
    const { client } = demo();
    const timelines = await Promise.all(
      ["ses-lantern", "ses-courtyard", "ses-smoke"].map((id) => client.getTimeline(id)),
    );
    const items = timelines.flatMap((t) => t.items);
    expect(new Set(items.map((i) => i.kind))).toEqual(
      new Set(["user", "assistant", "tool", "plan", "outcome", "inspection", "asset_question", "library_assets"]),
    );
    const [lantern, courtyard] = timelines;
    expect(
      lantern!.items.filter((i) => i.kind === "outcome").map((i) => (i.kind === "outcome" ? i.outcome : null)),
    ).toEqual(["partial", "blocked", "budget_exhausted", "usage_limit"]);
    expect(lantern!.usage).toEqual({ modelCalls: 14, inputTokens: 182_000, outputTokens: 9_400, toolCalls: 9 });
    expect(lantern!.activeRunId).toBeNull();
    expect(courtyard!.items.filter((i) => i.kind === "user")).toHaveLength(5);
    expect(
      courtyard!.items
        .filter((i) => i.kind === "asset_question")
        .map((i) => (i.kind === "asset_question" ? i.status : null)),
    ).toEqual(["search", "build"]);
    expect(await client.getTimeline("ses-gear-rig")).toMatchObject({ items: [] });
  });
});

import { applyRunEvent, emptyTimeline, newToolItem } from "../lib/runs/reducer";
import type {
  Deliverable,
  LibraryAsset,
  Receipt,
  RunEvent,
  Task,
  Timeline,
  TimelineTexts,
  ToolResultOutcome,
} from "../lib/runs/types";
import { BARREL_CANDIDATES, BROKEN_BARREL, DEMO_PROJECT_PATH, iso, OVERCAST_SKY } from "./data";
import { assetBroughtIn, assetIntro, receipt } from "./engine";

// The finished example sessions, written as the events a live stream would have carried and
// applied through the page's timeline model, so they show exactly what a real run shows.

const SECOND = 1000;
const MINUTE = 60 * SECOND;

// Writes the events of one run, a few seconds apart, ending at `end`.
class RunWriter {
  readonly events: RunEvent[] = [];
  #at: number;
  #requests = 0;
  readonly runId: string;

  constructor(runId: string, start: number) {
    this.runId = runId;
    this.#at = start;
  }

  #time(step = 4 * SECOND): string {
    this.#at += step;
    return iso(this.#at);
  }

  #push(event: RunEvent): this {
    this.events.push(event);
    return this;
  }

  start(text: string): this {
    return this.#push({ type: "run.started", runId: this.runId, at: this.#time(0), userText: text, attachments: [] });
  }

  say(text: string): this {
    return this.#push({ type: "message.delta", runId: this.runId, at: this.#time(), delta: text });
  }

  plan(tasks: Task[]): this {
    return this.#push({ type: "plan", runId: this.runId, at: this.#time(), tasks });
  }

  // A step with its result, and the receipt and deliverable when given.
  step(
    operation: string,
    args: Record<string, unknown>,
    outcome: ToolResultOutcome,
    extra: { receipt?: Partial<Receipt>; deliverable?: Partial<Deliverable>; seconds?: number } = {},
  ): string {
    const requestId = `${this.runId}-req-${++this.#requests}`;
    this.#push({
      type: "tool.requested",
      runId: this.runId,
      item: newToolItem(requestId, this.runId, operation, args, this.#time()),
    });
    this.#push({
      type: "tool.result",
      runId: this.runId,
      at: this.#time((extra.seconds ?? 3) * SECOND),
      requestId,
      outcome,
    });
    if (extra.receipt)
      this.#push({ type: "tool.receipt", runId: this.runId, requestId, receipt: receipt(extra.receipt) });
    if (extra.deliverable)
      this.#push({
        type: "tool.deliverable",
        runId: this.runId,
        requestId,
        deliverable: deliverableOf(extra.deliverable),
      });
    return requestId;
  }

  raw(build: (at: string) => RunEvent): this {
    return this.#push(build(this.#time()));
  }

  outcome(
    outcome: "partial" | "blocked" | "budget_exhausted" | "usage_limit",
    reason: string | null,
    extra: { resetsAt?: string; unfinished?: Task[] } = {},
  ): this {
    return this.#push({
      type: "run.outcome",
      runId: this.runId,
      at: this.#time(),
      outcome,
      reason,
      ...(extra.resetsAt ? { resetsAt: extra.resetsAt } : {}),
      unfinished: extra.unfinished ?? [],
    });
  }

  finish(status: "completed" | "failed" | "interrupted" = "completed"): RunEvent[] {
    this.#push({ type: "run.finished", runId: this.runId, at: this.#time(), status });
    return this.events;
  }
}

const ok = (summary: string, output: unknown = null): ToolResultOutcome => ({
  ok: true,
  summary,
  output,
  storedResult: null,
});
const failed = (code: string, message: string): ToolResultOutcome => ({ ok: false, code, message });

function deliverableOf(fields: Partial<Deliverable>): Deliverable {
  return {
    nativeProject: null,
    execution: "SUCCEEDED",
    technicalAcceptance: "PASSED",
    verified: 0,
    failed: [],
    unverified: [],
    warnings: [],
    visualReview: { status: null, verdict: null, score: null, issues: [], reason: null },
    previewSheet: null,
    previewModel: null,
    previewViews: {},
    application: "blender",
    source: null,
    artistReview: "PENDING",
    ...fields,
  };
}

const task = (id: string, title: string, status: Task["status"], result: string | null = null): Task => ({
  id,
  title,
  status,
  result,
});

const LANTERN_SCRIPT = `import bpy

frame = bpy.data.objects.new("lantern_frame", None)
bpy.context.collection.objects.link(frame)
bpy.ops.mesh.primitive_cylinder_add(vertices=6, radius=0.12, depth=0.3)
body = bpy.context.active_object
body.name = "lantern_body"
body.parent = frame
bpy.ops.wm.save_mainfile()`;

const MATERIAL_TRACEBACK = `Traceback (most recent call last):
  File "<korimel>", line 12, in <module>
    glass.node_tree.nodes["Principled BSDF"].inputs["Transmission"].default_value = 0.9
KeyError: 'bpy_prop_collection[key]: key "Transmission" not found'`;

function lanternRuns(now: number): RunEvent[] {
  const start = now - 40 * MINUTE;
  const a = new RunWriter("run-lantern-a", start);
  a.start("Model a hanging lantern with a glass body and a chain, hanging from the porch beam.");
  a.say(
    "I'll build the lantern as a small hierarchy under one empty so it stays easy to move, then add the glass and the chain.",
  );
  a.plan([
    task("t1", "Read the open scene", "completed", "Porch beam found at 2.4 m"),
    task("t2", "Build the lantern frame", "completed"),
    task("t3", "Hang it from the beam", "completed"),
    task("t4", "Add the glass material", "in_progress"),
    task("t5", "Light it from inside", "pending"),
    task(
      "t6",
      "Bake the chain's physics",
      "blocked",
      "The chain simulation needs the physics add-on, which is turned off.",
    ),
  ]);
  a.step("blender.scene.inspect", { depth: 2 }, ok("Read the scene graph.", { objects: 14, collections: 3 }), {
    receipt: { seconds: 1.4, nativeStatus: "SUCCEEDED" },
  });
  a.step(
    "blender.script",
    { code: LANTERN_SCRIPT },
    ok("Built the lantern frame and body.", { created: ["lantern_frame", "lantern_body"] }),
    {
      receipt: { seconds: 6.8, nativeStatus: "SUCCEEDED", verification: "PASSED", jobId: "job-7f21" },
      deliverable: { nativeProject: `${DEMO_PROJECT_PATH}/lantern.blend`, verified: 4 },
    },
  );
  a.step("job__wait", { job_id: "job-7f21" }, ok("The job finished."), { seconds: 9 });
  a.step(
    "blender.script",
    { code: 'glass = bpy.data.materials.new("lantern_glass")\n…' },
    failed("script_failed", MATERIAL_TRACEBACK),
    { receipt: { seconds: 2.1, errorCode: "script_failed" } },
  );
  a.step(
    "blender.script",
    { code: 'bpy.ops.object.modifier_add(type="ARRAY")\n…' },
    ok("Added the chain and hung the lantern.", { links: 18 }),
    {
      receipt: { seconds: 8.3, nativeStatus: "SUCCEEDED", verification: "FAILED" },
      deliverable: {
        nativeProject: `${DEMO_PROJECT_PATH}/lantern_v002.blend`,
        technicalAcceptance: "FAILED",
        verified: 3,
        failed: ["The chain's last link does not touch the beam."],
        source: `${DEMO_PROJECT_PATH}/lantern.blend`,
      },
    },
  );
  a.raw((at) => ({
    type: "inspection",
    runId: a.runId,
    item: {
      kind: "inspection",
      id: "run-lantern-a:inspection:1",
      runId: a.runId,
      createdAt: at,
      verdict: "needs_revision",
      summary: "The lantern reads well, but the chain floats a little below the beam and the glass is still opaque.",
      findings: [
        {
          aspect: "placement",
          observation: "The chain stops 3 cm under the beam.",
          evidence: "Front view, top of the chain.",
          suggestion: "Move the top link up to the beam's underside.",
          severity: "major",
        },
        {
          aspect: "material",
          observation: "The glass panels render opaque grey.",
          evidence: "Perspective view.",
          suggestion: "Use transmission on the glass material.",
          severity: "minor",
        },
      ],
      differences: ["The request asked for a glass body; the panels are not transparent yet."],
      notObservable: ["Whether the chain swings: the views are still frames."],
      confidence: "medium",
      model: null,
      task: "Check the hanging lantern against the request.",
      sources: [],
    },
  }));
  a.say(
    "The lantern hangs from the beam, but the glass material failed and the chain needs a small fix. Ask me to continue and I'll finish both.",
  );
  a.outcome("partial", null, {
    unfinished: [task("t4", "Add the glass material", "in_progress"), task("t5", "Light it from inside", "pending")],
  });
  const runA = a.finish();

  const b = new RunWriter("run-lantern-b", start + 6 * MINUTE);
  b.start("Export the lantern to USD for the lighting team.");
  b.step(
    "blender.export.usd",
    { path: `${DEMO_PROJECT_PATH}/lantern.usd` },
    failed(
      "capability_unavailable",
      "USD export is not available on this computer: the Blender build has no USD support.",
    ),
  );
  b.outcome("blocked", "capability_unavailable");
  const runB = b.finish();

  const c = new RunWriter("run-lantern-c", start + 9 * MINUTE);
  c.start("Add forty variations of the lantern along the porch.");
  c.step("blender.script", { code: "for i in range(40):\n    …" }, ok("Placed 24 of 40 variations.", { placed: 24 }), {
    seconds: 95,
    receipt: { seconds: 95.2, nativeStatus: "SUCCEEDED" },
  });
  c.outcome("budget_exhausted", "tool_call_budget");
  const runC = c.finish();

  const d = new RunWriter("run-lantern-d", start + 13 * MINUTE);
  d.start("Light the lantern from inside.");
  d.say("I'll add a warm point light inside the glass.");
  d.step(
    "blender.script",
    { code: 'light = bpy.data.lights.new("lantern_light", "POINT")\n…' },
    ok("Added the lantern light.", { lights: 1 }),
    { receipt: { seconds: 1.9, nativeStatus: "SUCCEEDED" } },
  );
  d.outcome("usage_limit", "session_limit", { resetsAt: iso(now + 120 * MINUTE) });
  d.raw(() => ({
    type: "run.usage",
    runId: d.runId,
    usage: { modelCalls: 14, inputTokens: 182_000, outputTokens: 9_400, toolCalls: 9 },
  }));
  const runD = d.finish("interrupted");
  return [...runA, ...runB, ...runC, ...runD];
}

function assetRun(runId: string, start: number, request: string, build: (w: RunWriter) => void): RunEvent[] {
  const w = new RunWriter(runId, start);
  w.start(request);
  build(w);
  return w.finish();
}

function question(w: RunWriter, query: string, kind: "model" | "hdri", decision: "search" | "build"): void {
  const requestId = `${w.runId}-perm`;
  w.raw((at) => ({
    type: "assets.question",
    runId: w.runId,
    at,
    requestId,
    query,
    assetKind: kind,
    providers: ["Poly Haven", "ambientCG", "Grab3D"],
  }));
  w.raw(() => ({ type: "assets.answered", runId: w.runId, requestId, decision }));
}

function fetched(w: RunWriter, asset: LibraryAsset, candidates: readonly LibraryAsset[], query: string): void {
  w.raw((at) => ({
    type: "assets.candidates",
    runId: w.runId,
    at,
    query,
    chosen: asset.id,
    candidates: [...candidates],
  }));
  w.step("asset__fetch", { asset_id: asset.id, resolution: "2k" }, ok("Downloaded 3 files."));
  w.step("asset__import", { application: "blender", kind: asset.kind, name: asset.name }, ok("Imported 1 object."));
  const folder = asset.id.split(":")[1];
  w.raw((at) => ({
    type: "assets.used",
    runId: w.runId,
    at,
    asset,
    application: "blender",
    directory: `${DEMO_PROJECT_PATH}/assets/${asset.provider}/${folder}`,
  }));
  w.say(assetBroughtIn(asset));
}

function courtyardRuns(start: number): RunEvent[] {
  const barrel = BARREL_CANDIDATES[0]!;
  return [
    ...assetRun("run-court-a", start, "Put a wooden barrel next to the well.", (w) => {
      w.say(assetIntro("barrel"));
      question(w, "barrel", "model", "search");
      fetched(w, barrel, BARREL_CANDIDATES, "barrel");
    }),
    ...assetRun("run-court-b", start + 2 * MINUTE, "Add a crate by the gate.", (w) => {
      w.say(assetIntro("crate"));
      question(w, "crate", "model", "build");
      w.say("Understood, I will build it.\n\n");
      w.step("blender.object.create", { name: "crate", primitive: "cube" }, ok("Built a crate with bevelled planks."), {
        receipt: { seconds: 3.2, nativeStatus: "SUCCEEDED" },
      });
      w.say("The crate stands by the gate; its planks are separate objects you can move.");
    }),
    ...assetRun("run-court-c", start + 4 * MINUTE, "Light the courtyard with an overcast sky.", (w) => {
      w.say(assetIntro("overcast sky"));
      fetched(w, OVERCAST_SKY, [OVERCAST_SKY], "overcast sky");
    }),
    ...assetRun("run-court-d", start + 6 * MINUTE, "Add a second barrel by the stairs.", (w) => {
      w.raw((at) => ({
        type: "assets.candidates",
        runId: w.runId,
        at,
        query: "barrel",
        chosen: BROKEN_BARREL.id,
        candidates: [BROKEN_BARREL],
      }));
      w.step(
        "asset__fetch",
        { asset_id: BROKEN_BARREL.id, resolution: "2k" },
        failed("download_failed", "AssetError: ASSET_DOWNLOAD_FAILED: the library did not answer"),
      );
      w.say("The download of the barrel failed. Ask me again in a moment, or I can build one.");
    }),
    ...assetRun("run-court-e", start + 8 * MINUTE, "Put a ship in a bottle on the window sill.", (w) => {
      w.raw((at) => ({
        type: "assets.candidates",
        runId: w.runId,
        at,
        query: "ship in a bottle",
        chosen: null,
        candidates: [],
      }));
      w.say("The free libraries have no ship in a bottle. I can model a simple one if you like.");
    }),
  ];
}

function smokeRuns(start: number): RunEvent[] {
  const w = new RunWriter("run-smoke-a", start);
  w.start("What is in the open scene?");
  w.step("houdini.scene.inspect", { depth: 2 }, ok("Read the scene graph.", { nodes: 4 }), {
    receipt: { seconds: 1.2, nativeStatus: "SUCCEEDED" },
  });
  w.say(
    "The scene has a smoke source under /obj/smoke_source, a ground plane, a camera and a light. Nothing is simulated yet.",
  );
  return w.finish();
}

export function buildTimeline(sessionId: string, events: readonly RunEvent[], texts: TimelineTexts): Timeline {
  return events.reduce((timeline, event) => applyRunEvent(timeline, event, texts), emptyTimeline(sessionId));
}

// The example sessions' timelines by session id; each run ended some minutes before `now`.
export function exampleTimelines(now: number, texts: TimelineTexts): Map<string, Timeline> {
  return new Map([
    ["ses-lantern", buildTimeline("ses-lantern", lanternRuns(now), texts)],
    ["ses-courtyard", buildTimeline("ses-courtyard", courtyardRuns(now - 25 * MINUTE), texts)],
    ["ses-smoke", buildTimeline("ses-smoke", smokeRuns(now - 13 * MINUTE), texts)],
  ]);
}

import { describe, expect, it } from "vitest";
import en from "../locales/en.json";
import {
  activityKey,
  activityLabel,
  applicationLabel,
  assetFailureKey,
  failureReason,
  formatStepDuration,
  groupHead,
  groupSteps,
  looksLikeCode,
  outcomeText,
  shownJson,
  stepSeconds,
  toolStatusView,
  type StepGroup,
} from "./activity";
import { newToolItem } from "../lib/runs/reducer";
import { deliverable } from "../lib/runs/test-frames";
import type { OutcomeItem, TimelineItem, ToolItem, ToolStatus } from "../lib/runs/types";

const T0 = "2026-12-14T10:00:00.000Z";
const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}${JSON.stringify(values)}` : key);

function step(operation: string, args: Record<string, unknown> = {}, change: Partial<ToolItem> = {}): ToolItem {
  return { ...newToolItem(change.id ?? operation, change.runId ?? "r", operation, args, T0), ...change };
}

describe("activity labels", () => {
  it.each([
    [
      "maya.scene.create_cube",
      {},
      "createObjects",
      'ko.activity.inApp{"title":"ko.activity.createObjects{\\"name\\":\\"create cube\\"}","app":"Maya"}',
    ],
    [
      "houdini__list_nodes",
      {},
      "inspectScene",
      'ko.activity.inApp{"title":"ko.activity.inspectScene{\\"name\\":\\"list nodes\\"}","app":"Houdini"}',
    ],
    ["blender.script", { source: "/p/a.blend" }, "updateModel", null],
    ["blender.script", { source: "  " }, "createModel", null],
    ["nuke.script", {}, "buildComposite", null],
    ["nuke.script", { source: "/p/a.nk" }, "updateComposite", null],
    ["unreal.script", {}, "runUnrealScript", null],
    ["run_script", {}, "createModel", null],
    ["vfx.frobnicate_thing", {}, "runOperation", 'ko.activity.runOperation{"name":"frobnicate thing"}'],
    ["job__wait", {}, "waitForJob", null],
    ["workflow__resume", {}, "runWorkflow", null],
    ["workflow__draft", {}, "planWorkflow", null],
    ["executor__result_read", {}, "readResult", null],
    ["maya__scene__inspect", {}, "inspectScene", null],
    ["asset__fetch", {}, "fetchAsset", null],
    ["asset__import", {}, "importAsset", null],
    ["maya.create_material", {}, "applyMaterials", null],
    ["blender.lights.create", {}, "createObjects", null],
    ["blender.camera.x", {}, "setUpCamera", null],
    ["Maya.Scene.SAVE", {}, "saveScene", null],
  ])("%s %j is %s", (operation, args, key, label) => {
    expect(activityKey(step(operation, args))).toBe(key);
    if (label) expect(activityLabel(step(operation, args), t)).toBe(label);
  });

  it.each([
    ["maya", "Maya"],
    ["vfx", "VFX"],
    ["katana", "Katana"],
    [null, "Korimel"],
  ])("the application %s reads %s", (id, label) => {
    expect(applicationLabel(id)).toBe(label);
  });
});

describe("status views", () => {
  it.each([
    [step("vfx.thing"), { key: "ko.tool.sent", tone: "active" }],
    [step("maya.thing"), { key: "ko.tool.status.queued", values: { app: "Maya" }, tone: "active" }],
    [step("x", {}, { status: "awaiting_approval" }), { key: "ko.tool.status.awaiting_approval", tone: "warning" }],
    [step("x", {}, { status: "denied" }), { key: "ko.tool.status.denied", tone: "muted" }],
    [step("x", {}, { status: "succeeded" }), { key: "ko.tool.status.succeeded", tone: "ok" }],
    [step("x", {}, { status: "succeeded", deliverable: deliverable() }), { key: "ko.outcome.built", tone: "ok" }],
    [
      step("x", {}, { status: "succeeded", deliverable: deliverable({ failed: ["a"] }) }),
      { key: "ko.outcome.built", tone: "warning" },
    ],
    [
      step(
        "x",
        {},
        {
          status: "succeeded",
          receipt: {
            seconds: 1,
            jobId: null,
            nativeRunId: null,
            nativeStatus: null,
            ref: null,
            verification: "FAILED",
            errorCode: null,
          },
        },
      ),
      { key: "ko.tool.status.succeeded", tone: "warning" },
    ],
  ])("%#", (s, view) => {
    expect(toolStatusView(s)).toMatchObject(view);
  });

  it.each([
    [
      "Traceback (most recent call last):\n  File x\nValueError: the cube has no faces",
      null,
      { text: "the cube has no faces" },
    ],
    ["RuntimeError: Nope", null, { text: "RuntimeError: Nope" }],
    ["\n  plain failure text \n", null, { text: "plain failure text" }],
    ["AssetError: ASSET_TOO_LARGE: 3 GB", null, { key: "ko.assetFailure.too_large" }],
    ["whatever", "ASSET_SOMETHING_ELSE", { key: "ko.assetFailure.other" }],
    ["   ", null, null],
  ])("the reason of %j", (summary, errorCode, reason) => {
    expect(failureReason(step("x", {}, { status: "failed", summary, errorCode }))).toEqual(reason);
  });
});

describe("asset failures", () => {
  const english = (s: ToolItem) => {
    const key = assetFailureKey(s);
    return key === null ? null : (en as Record<string, string>)[key];
  };
  const failed = (errorCode: string | null, summary: string | null, status: ToolStatus = "failed") =>
    step("asset__fetch", {}, { status, errorCode, summary });

  it.each([
    [
      "ASSET_HOST_NOT_ALLOWED",
      "The download pointed to a site Korimel doesn’t download from, so nothing was downloaded.",
    ],
    ["ASSET_URL_REFUSED", "The download address wasn’t a safe one, so nothing was downloaded."],
    ["ASSET_PROVIDER_REFUSED", "Korimel doesn’t download from this library."],
    ["ASSET_LICENCE_REFUSED", "This asset isn’t CC0, so Korimel didn’t download it."],
    ["ASSET_RECORD_INVALID", "The library’s details for this asset were incomplete, so it wasn’t used."],
    ["ASSET_FILES_INVALID", "The asset’s list of files was incomplete, so nothing was downloaded."],
    ["ASSET_TYPE_REFUSED", "The asset uses a file type Korimel doesn’t bring in."],
    ["ASSET_TOO_LARGE", "The asset is too large to download."],
    ["ASSET_SIZE_MISMATCH", "A file arrived at a different size than the library said, so it was thrown away."],
    ["ASSET_DOWNLOAD_FAILED", "The library didn’t answer, so the asset couldn’t be downloaded. Try again later."],
    ["ASSET_CONTENT_MISMATCH", "A downloaded file wasn’t what it said it was, so it was thrown away."],
    ["ASSET_ARCHIVE_REFUSED", "The asset’s zip file wasn’t safe to open, so it was thrown away."],
    ["ASSET_CORRUPTED", "The asset’s files changed after they were downloaded. Download it again."],
    [
      "ASSET_PATH_REFUSED",
      "The asset’s files would have landed outside the project’s assets folder, so they weren’t saved.",
    ],
    ["ASSET_NOT_FETCHED", "The asset wasn’t downloaded into this project before being brought in."],
    ["ASSET_APPLICATION_REFUSED", "This asset can’t be brought into this app."],
    ["ASSET_IMPORT_FAILED", "The app couldn’t bring the asset into the scene."],
    ["ASSET_IMPORT_TIMED_OUT", "The app took too long to bring the asset into the scene."],
    ["ASSET_SOMETHING_NEW", "The ready-made asset couldn’t be used."],
  ])("the code %s reads its sentence", (code, text) => {
    expect(english(failed(code, "whatever"))).toBe(text);
  });

  it.each([
    // error code, summary, English sentence or none
    [null, "RuntimeError: ASSET_UNHEARD_OF: nope", "The ready-made asset couldn’t be used."],
    [
      null,
      "Traceback (most recent call last):\n  File x\n  korimel.AssetError: ASSET_TOO_LARGE: 3 GB",
      "The asset is too large to download.",
    ],
    [null, "ASSET_CORRUPTED: hash differs", "The asset’s files changed after they were downloaded. Download it again."],
    [
      "script_error",
      "  ValueException: ASSET_PATH_REFUSED: ../x",
      "The asset’s files would have landed outside the project’s assets folder, so they weren’t saved.",
    ],
    ["asset_too_large", "the download was big", null], // the code is matched whole, in capitals
    [null, "Warning: ASSET_TOO_LARGE: later", null], // only an exception's name may stand before it
    [null, "see ASSET_TOO_LARGE: inside a line", null],
    [null, "ASSET_TOO_LARGE without a colon", null],
    ["ASSET_TOO_LARGE_", "x", "The ready-made asset couldn’t be used."],
    ["ASSET_too_large", "x", null],
  ])("code %j with summary %j", (code, summary, text) => {
    expect(english(failed(code, summary))).toBe(text);
  });

  it("is only a failed step's", () => {
    expect(assetFailureKey(failed("ASSET_TOO_LARGE", null, "denied"))).toBeNull();
  });
});

describe("durations", () => {
  const timed = (seconds: number, status: ToolStatus = "succeeded") =>
    step("x", {}, { status, finishedAt: new Date(Date.parse(T0) + seconds * 1000).toISOString() });

  it.each([
    [0.4, "<1 s"],
    [1, "1 s"],
    [59.4, "59 s"],
    [59.6, "60 s"],
    [60, "1 min 0 s"],
    [119.4, "1 min 59 s"],
    [119.5, "2 min 0 s"],
    [119.99, "2 min 0 s"],
    [125, "2 min 5 s"],
    [3599.7, "60 min 0 s"],
  ])("%f s reads %s", (seconds, text) => {
    expect(formatStepDuration(stepSeconds(timed(seconds), 0)!)).toBe(text);
  });

  it("counts a running step until now and refuses reversed or unreadable times", () => {
    expect(stepSeconds(step("x", {}, { status: "running" }), Date.parse(T0) + 3_000)).toBe(3);
    expect(stepSeconds(timed(-5), 0)).toBeNull();
    expect(stepSeconds(step("x", {}, { createdAt: "later", status: "running" }), 0)).toBeNull();
  });
});

describe("step groups", () => {
  const user: TimelineItem = { kind: "user", id: "r:user", runId: "r", createdAt: T0, text: "go" };

  it("folds consecutive steps of one run and leads with the last telling step", () => {
    const items: TimelineItem[] = [
      user,
      step("maya.scene.create_cube", {}, { id: "a" }),
      step("job__wait", {}, { id: "b" }),
      step("maya.export_fbx", {}, { id: "c", runId: "r2" }),
      step("executor__result_read", {}, { id: "d", runId: "r2" }),
      step("maya__scene__inspect", {}, { id: "e", runId: "r2" }),
    ];
    const entries = groupSteps(items);
    expect(entries.map((e) => (e.kind === "group" ? `${e.group.id}<${e.group.lead.id}>` : e.item.id))).toEqual([
      "r:user",
      "steps:a<a>",
      "steps:c<c>",
    ]);
    const waiting = groupSteps([step("job__wait", {}, { id: "x" }), step("maya__inspect", {}, { id: "y" })]);
    expect(waiting[0].kind === "group" && waiting[0].group.lead.id).toBe("y");
  });

  it.each([
    [["succeeded", "awaiting_approval", "running"], "1"],
    [["succeeded", "queued", "uncertain"], "1"],
    [["uncertain", "succeeded", "failed"], "0"],
    [["succeeded", "succeeded", "failed"], "2"],
    [["failed", "succeeded", "succeeded"], "lead"],
  ] as const)("the head of %j is %s", (statuses, expected) => {
    const steps = statuses.map((status, i) => step("maya.scene.create_cube", {}, { id: String(i), status }));
    const group: StepGroup = { id: "g", steps, lead: step("lead", {}, { id: "lead" }) };
    expect(groupHead(group).id).toBe(expected);
  });
});

describe("outcome texts", () => {
  const outcome = (o: OutcomeItem["outcome"], reason: string | null, resetsAt?: string): OutcomeItem => ({
    kind: "outcome",
    id: "r:outcome",
    runId: "r",
    createdAt: T0,
    outcome: o,
    reason,
    unfinished: [],
    ...(resetsAt ? { resetsAt } : {}),
  });
  const deps = {
    t,
    exists: (key: string) => key === "ko.runOutcome.limit.deadline",
    formatDateTime: () => "Mon 14 Dec 11:00",
  };

  it.each([
    [outcome("partial", null), "ko.runOutcome.partial"],
    [outcome("budget_exhausted", "deadline"), 'ko.runOutcome.budgetLimit{"limit":"ko.runOutcome.limit.deadline"}'],
    [outcome("budget_exhausted", "mystery"), "ko.runOutcome.budget_exhausted"],
    [outcome("usage_limit", "week_limit", T0), 'ko.runOutcome.usage.week_limit_until{"time":"Mon 14 Dec 11:00"}'],
    [outcome("usage_limit", "credits_exhausted", T0), "ko.runOutcome.usage.credits_exhausted"],
    [outcome("usage_limit", "weird"), "ko.runOutcome.usage.unknown"],
  ])("%#", (item, text) => {
    expect(outcomeText(item, deps)).toBe(text);
  });
});

it("cuts long JSON details at 4,000 characters", () => {
  const shown = shownJson({ code: "x".repeat(5_000) });
  expect(shown).toHaveLength(4_002);
  expect(shown.endsWith("\n…")).toBe(true);
  expect(shownJson({ a: 1 })).toBe('{\n  "a": 1\n}');
});

describe("summaries shown as code", () => {
  it.each([
    [
      "a Python traceback",
      'Traceback (most recent call last):\n  File "<s>", line 3, in <module>\n    bpy.ops.x()\nRuntimeError: no context',
      true,
    ],
    ["indented output", "Nodes:\n  /obj/geo1\n  /obj/cam1", true],
    ["tab-indented output", "Result:\n\tok", true],
    ["a sentence", "Saved the scene with 3 objects.", false],
    ["prose over two lines", "Saved the scene.\nThe camera looks at the lantern.", false],
    ["one indented line alone", "  value", false],
  ])("%s", (_, text, code) => {
    expect(looksLikeCode(text)).toBe(code);
  });
});

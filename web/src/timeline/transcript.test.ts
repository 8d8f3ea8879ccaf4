import { beforeAll, describe, expect, it } from "vitest";
import { i18next, initI18n } from "../lib/i18n";
import { assetFactsText } from "./library";
import { emptyTimeline, newToolItem } from "../lib/runs/reducer";
import { deliverable as baseDeliverable } from "../lib/runs/test-frames";
import { cleanTranscript, diagnosticTranscript, fenced, type CleanTranscriptDeps } from "./transcript";
import type { Deliverable, LibraryAsset, MessageAttachment, Timeline, TimelineItem, ToolItem } from "../lib/runs/types";

const T0 = "2026-12-14T10:00:00.000Z";
const T1 = "2026-12-14T10:00:05.000Z";
const session = { id: "ses-1", title: "Lantern", application: null };
const timeline = (items: TimelineItem[], usage: Timeline["usage"] = null): Timeline => ({
  ...emptyTimeline("ses-1"),
  items,
  usage,
});

const base = { runId: "r1", createdAt: T0 };
const user = (id: string, text: string, attachments?: MessageAttachment[]): TimelineItem => ({
  ...base,
  id,
  kind: "user",
  text,
  attachments,
});
const assistant = (id: string, text: string): TimelineItem => ({
  ...base,
  id,
  kind: "assistant",
  text,
  streaming: false,
});
const notice = (id: string, tone: "info" | "warning", text: string): TimelineItem => ({
  ...base,
  id,
  kind: "notice",
  tone,
  text,
});
const tool = (id: string, change: Partial<ToolItem> = {}): ToolItem => ({
  ...newToolItem(id, "r1", "blender.scene.create_cube", {}, T0),
  status: "succeeded",
  finishedAt: T1,
  ...change,
});
const attachment = (
  name: string,
  ordinal: number | null,
  kind: MessageAttachment["kind"] = "image",
): MessageAttachment => ({
  id: name,
  name,
  kind,
  mediaType: "image/png",
  bytes: 1,
  sha256: "x",
  ordinal,
  meta: {},
});
const deliverable = (change: Partial<Deliverable> = {}): Deliverable =>
  baseDeliverable({
    nativeProject: "/p/lantern.blend",
    execution: "SUCCEEDED",
    technicalAcceptance: "PASSED",
    verified: 2,
    application: "blender",
    ...change,
  });
const asset: LibraryAsset = {
  id: "ph-lantern",
  provider: "ph",
  providerName: "Poly Place",
  name: "Old lantern",
  kind: "model",
  licence: "CC0-1.0",
  origin: null,
  sourceUrl: "https://example.test/lantern",
  author: null,
  polygons: 12000,
  sizeM: null,
  downloadBytes: null,
  hasPreview: false,
};

let deps: CleanTranscriptDeps;
beforeAll(async () => {
  await initI18n("en");
  const t = (key: string, values?: Record<string, unknown>) => i18next.t(key, values);
  deps = {
    t,
    exists: (key) => i18next.exists(key),
    formatDateTime: (iso) => iso,
    assetFacts: (a) => assetFactsText(a, t, "en"),
  };
});

describe("the clean transcript", () => {
  it.each<[string, TimelineItem[], string]>([
    [
      "an assistant first is headed as the assistant",
      [assistant("a", "Hello.")],
      "# Lantern\n\n## Korimel\n\nHello.\n",
    ],
    [
      "steps in a row share a list; an info notice and a plan leave nothing",
      [
        user("u", "Make a lantern", [attachment("ref.png", 1), attachment("notes.pdf", null, "document")]),
        notice("n", "info", "Connected"),
        tool("t1"),
        tool("t2", { status: "failed", deliverable: deliverable({ failed: ["has a handle"] }) }),
        { ...base, id: "p", kind: "plan", tasks: [{ id: "1", title: "Model", status: "completed", result: null }] },
        assistant("a", "Done."),
      ],
      "# Lantern\n\n## You\n\nMake a lantern\n\nAttached: ref.png, notes.pdf\n\n## Korimel\n\n" +
        "- Adding objects in Blender — Done\n" +
        "- Adding objects in Blender — Failed\n  - Saved: `/p/lantern.blend`\n  - A check on this build failed. Preview it to see what to fix.\n\nDone.\n",
    ],
    [
      "a message of attachments only, warnings quoted line by line, library answers",
      [
        user("u", "", [attachment("a.png", 1)]),
        notice("w", "warning", "Maya is slow\nstill going"),
        {
          ...base,
          id: "q",
          kind: "asset_question",
          requestId: "req",
          query: "lantern",
          assetKind: "model",
          providers: ["ph"],
          status: "search",
        },
        {
          ...base,
          id: "l",
          kind: "library_assets",
          query: "lantern",
          chosen: null,
          candidates: [asset],
          used: { asset, application: "blender", directory: null },
        },
        { ...base, id: "l2", kind: "library_assets", query: "rope", chosen: null, candidates: [], used: null },
        { ...base, id: "l3", kind: "library_assets", query: "chain", chosen: null, candidates: [asset], used: null },
      ],
      "# Lantern\n\n## You\n\nAttached: a.png\n\n## Korimel\n\n> Maya is slow\n> still going\n\n" +
        "> You chose to search the free libraries for “lantern”.\n\n" +
        "- Brought in Old lantern (from Poly Place · CC0 · 12,000 polygons) — https://example.test/lantern\n\n" +
        "> No ready-made match for “rope” in the free libraries.\n",
    ],
    [
      "a user after the assistant starts a new turn",
      [user("u1", "One"), assistant("a1", "Two"), user("u2", "Three"), assistant("a2", "Four")],
      "# Lantern\n\n## You\n\nOne\n\n## Korimel\n\nTwo\n\n## You\n\nThree\n\n## Korimel\n\nFour\n",
    ],
    [
      "an answer's own blank lines around steps leave one blank line, and a blank answer none",
      [
        user("u", "Go"),
        tool("t1"),
        assistant("a1", "\n\n    indented code\nSaved.\n\n\n"),
        tool("t2"),
        assistant("a2", " \n\n"),
        tool("t3"),
      ],
      "# Lantern\n\n## You\n\nGo\n\n## Korimel\n\n- Adding objects in Blender — Done\n\n    indented code\nSaved.\n\n" +
        "- Adding objects in Blender — Done\n- Adding objects in Blender — Done\n",
    ],
  ])("%s", (_, items, expected) => {
    expect(cleanTranscript(session, timeline(items), deps)).toBe(expected);
  });
});

describe("the diagnostic transcript", () => {
  const now = new Date("2026-12-15T08:00:00.000Z");

  it("records every item with its ids, arguments, code, receipt and output, and the usage", () => {
    const step = tool("req-1", {
      arguments: { code: "import bpy\nprint('```')", name: "lantern" },
      application: "blender",
      errorCode: null,
      summary: "Saved the scene",
      receipt: {
        seconds: 1.5,
        jobId: "job-9",
        nativeRunId: null,
        nativeStatus: null,
        ref: "res://9",
        verification: "PASSED",
        errorCode: null,
      },
      output: { objects: 3 },
      deliverable: deliverable({
        unverified: ["glow"],
        visualReview: { status: "REVIEWED", verdict: "good", score: 8, issues: ["soft shadow"], reason: null },
      }),
    });
    const text = diagnosticTranscript(
      { ...session, application: "blender" },
      timeline(
        [
          user("u", "Make a lantern", [
            attachment("ref.png", 1),
            attachment("old.png", 0),
            attachment("notes.pdf", null, "document"),
          ]),
          notice("n", "info", "Connected"),
          step,
          {
            ...base,
            id: "p",
            kind: "plan",
            tasks: [
              { id: "1", title: "Model", status: "completed", result: null },
              { id: "2", title: "Light", status: "failed", result: "no lamp" },
            ],
          },
        ],
        { modelCalls: 3, toolCalls: 1, inputTokens: 1200, outputTokens: 300 },
      ),
      now,
    );
    expect(text).toBe(
      [
        "# Lantern",
        "- Session: `ses-1`\n- Application: blender\n- Exported: 2026-12-15T08:00:00.000Z",
        `## User — ${T0}\n\nMake a lantern\n\n**Attachments**\n- A1 ref.png (image)\n- old.png (image)\n- notes.pdf (document)`,
        "> **info:** Connected",
        "### Tool: `blender.scene.create_cube` — execution succeeded",
        `- Application: blender\n- Request: \`req-1\`\n- Started: ${T0}\n- Finished: ${T1}`,
        '**Arguments**\n```json\n{\n  "name": "lantern"\n}\n```',
        "**Code**\n````python\nimport bpy\nprint('```')\n````",
        "**Summary:** Saved the scene",
        "**Deliverable**",
        "- Tool execution: SUCCEEDED\n- Native verification (reopened scene): PASSED — 2 verified, 0 failed, 1 unverified\n- Visual review: good (8/10)\n- Creative acceptance (artist): pending\n- Native project: `/p/lantern.blend`",
        "Unverified requirements:\n- glow",
        "Visual issues:\n- soft shadow",
        '**Receipt**\n```json\n{\n  "seconds": 1.5,\n  "jobId": "job-9",\n  "nativeRunId": null,\n  "nativeStatus": null,\n  "ref": "res://9",\n  "verification": "PASSED",\n  "errorCode": null\n}\n```',
        '**Output**\n```json\n{\n  "objects": 3\n}\n```',
        "### Plan\n\n- [x] Model — completed\n- [ ] Light — failed: no lamp",
        "---\n\nUsage (last run): 3 model calls, 1 tool calls, 1200 input / 300 output tokens",
      ].join("\n\n") + "\n",
    );
  });

  it("is in English whatever the interface's language", async () => {
    await i18next.changeLanguage("fr");
    try {
      const text = diagnosticTranscript(session, timeline([assistant("a", "Bonjour")]), now);
      expect(text).toBe(
        `# Lantern\n\n- Session: \`ses-1\`\n- Exported: 2026-12-15T08:00:00.000Z\n\n## Assistant — ${T0}\n\nBonjour\n`,
      );
    } finally {
      await i18next.changeLanguage("en");
    }
  });
});

describe("fences", () => {
  it.each([
    ["no backticks", "plain", "```"],
    ["a run of two", "a `` b", "```"],
    ["a run of three", "```py\nx\n```", "````"],
    ["a run of four", "````", "`````"],
    ["a run of seven among shorter ones", "` `` ``````` ``", "````````"],
  ])("%s", (_, text, fence) => {
    const block = fenced(text, "text");
    expect(block).toBe(`${fence}text\n${text}\n${fence}`);
    // No line inside may close the fence.
    const inner = block.split("\n").slice(1, -1);
    expect(inner.some((line) => line.trim().startsWith(fence))).toBe(false);
  });
});

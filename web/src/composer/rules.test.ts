import { describe, expect, it } from "vitest";
import type { LocalAttachment } from "../bindings";
import { formatBytes } from "../lib/format";
import {
  canSend,
  hasText,
  facts,
  filterMeta,
  fitPaste,
  formatMediaDuration,
  pastedImageNames,
  pasteIntent,
  placeLine,
  restoredDraft,
  toWire,
  type Pending,
  type Preparation,
  type SendState,
} from "./rules";

function file(
  id: string,
  state: LocalAttachment["state"] = "ready",
  preparation: Preparation | null = { state: "ready", meta: {} },
): Pending {
  return {
    attachment: {
      id,
      session_id: "s",
      name: `${id}.png`,
      extension: "png",
      kind: "image",
      media_type: "image/png",
      bytes: 1,
      sha256: "x",
      copied: true,
      state,
      has_thumbnail: false,
      created_ms: 0,
    },
    preparation,
  };
}
const ready = file("a");
const idle: SendState = { block: null, runActive: false, sending: false, hasText: false, pending: [] };

describe("send enablement", () => {
  it.each<[string, Partial<SendState>, boolean]>([
    ["text alone", { hasText: hasText("render it") }, true],
    ["nothing", {}, false],
    ["only spaces", { hasText: hasText("  \n ") }, false],
    ["only spaces with a ready file", { hasText: hasText("  "), pending: [ready] }, true],
    ["a file not yet prepared by this composer", { pending: [file("a", "ready", null)] }, true],
    ["a missing file alone", { pending: [file("a", "missing")] }, false],
    ["a changed file alone", { pending: [file("a", "changed")] }, false],
    ["a failed preparation alone", { pending: [file("a", "ready", { state: "failed", message: "bad" })] }, false],
    [
      "a failed preparation beside text",
      { hasText: hasText("hi"), pending: [file("a", "ready", { state: "failed", message: "bad" })] },
      true,
    ],
    [
      "a file still preparing",
      { hasText: hasText("hi"), pending: [file("a", "ready", { state: "preparing" })] },
      false,
    ],
    ["ten files", { pending: Array.from({ length: 10 }, (_, i) => file(`f${i}`)) }, true],
    ["eleven files", { hasText: hasText("hi"), pending: Array.from({ length: 11 }, (_, i) => file(`f${i}`)) }, false],
    ["a billing or update block", { hasText: hasText("hi"), block: "Choose a plan to send requests." }, false],
    ["an active run", { hasText: hasText("hi"), runActive: true }, false],
    ["a send under way", { hasText: hasText("hi"), sending: true }, false],
  ])("%s", (_name, state, expected) => {
    expect(canSend({ ...idle, ...state })).toBe(expected);
  });
});

describe("the facts sent with a file", () => {
  it("keeps small flat values in order, at most 24", () => {
    const many = Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`k${i}`, i]));
    expect(Object.keys(filterMeta(many))).toEqual(Array.from({ length: 24 }, (_, i) => `k${i}`));
    expect(
      filterMeta({
        ["x".repeat(41)]: 1,
        ok: "y".repeat(200),
        long: "y".repeat(201),
        list: [1, "a"],
        mixed: [1, {}],
        big: Array(17).fill(0),
        nested: { a: 1 },
        none: null,
        flag: false,
        nan: Number.NaN,
      }),
    ).toEqual({ ok: "y".repeat(200), list: [1, "a"], none: null, flag: false });
    expect.soft(filterMeta([1, 2])).toEqual({});
    expect.soft(filterMeta("text")).toEqual({});
  });

  it("sends only a ready preparation's facts", () => {
    expect(toWire(file("a", "ready", { state: "ready", meta: { width: 4 } })).meta).toEqual({ width: 4 });
    expect(toWire(file("a", "ready", null)).meta).toEqual({});
  });
});

describe("paste", () => {
  const clip = (data: Record<string, string>, files: { type: string }[] = [], types = Object.keys(data)) => ({
    types,
    getData: (t: string) => data[t] ?? "",
    files,
  });

  it.each<[string, ReturnType<typeof clip>, "attach" | "text"]>([
    ["a file manager's copy", clip({ "text/uri-list": "# comment\n\n  FILE:///home/a/plate.exr  " }), "attach"],
    [
      "a web link",
      clip({ "text/uri-list": "https://example.com/a.png", "text/plain": "https://example.com/a.png" }),
      "text",
    ],
    ["plain text", clip({ "text/plain": "hello" }), "text"],
    ["files the page cannot read", clip({}, [], ["Files"]), "attach"],
    ["a clipboard the web view shows nothing of", clip({}), "attach"],
    ["text the web view lists no type for", clip({ "text/plain": "hello" }, [], []), "text"],
    ["a screenshot", clip({}, [{ type: "image/png" }]), "attach"],
    ["a document with an image", clip({}, [{ type: "image/png" }, { type: "application/pdf" }]), "attach"],
    [
      "rich text from a web page with an image",
      clip({ "text/html": "<p>Light&nbsp;rig</p><img src=x>" }, [{ type: "image/png" }]),
      "text",
    ],
    [
      "an image wrapped in markup only",
      clip({ "text/html": "<head><title>t</title></head><style>p{}</style><!-- c --><img src=x>&#160;" }, [
        { type: "image/png" },
      ]),
      "attach",
    ],
  ])("%s", (_name, data, intent) => {
    expect(pasteIntent(data)).toBe(intent);
  });

  it.each<[string, [string, number, number, string], { value: string; caret: number; cut: boolean }]>([
    ["text that fits, over the selection", ["ab__ef", 2, 4, "cd"], { value: "abcdef", caret: 4, cut: false }],
    ["exactly to the limit", ["abc", 3, 3, "defghij"], { value: "abcdefghij", caret: 10, cut: false }],
    ["cut where the limit falls", ["abc", 1, 1, "0123456789"], { value: "a0123456bc", caret: 8, cut: true }],
    [
      "the selection's room counts",
      ["abcdefghij", 0, 10, "0123456789xyz"],
      { value: "0123456789", caret: 10, cut: true },
    ],
    ["a full field takes nothing", ["abcdefghij", 5, 5, "x"], { value: "abcdefghij", caret: 5, cut: true }],
    ["no half of a pair at the cut", ["abcdefgh", 8, 8, "x😀"], { value: "abcdefghx", caret: 9, cut: true }],
    ["a whole pair that fits stays", ["abcdefg", 7, 7, "x😀"], { value: "abcdefgx😀", caret: 10, cut: false }],
  ])("fits a paste into the message's limit: %s", (_name, [value, start, end, pasted], fitted) => {
    expect(fitPaste(value, start, end, pasted, 10)).toEqual(fitted);
  });

  it("numbers unnamed images from 1 and keeps real names", () => {
    const names = pastedImageNames([
      { name: "image.png", type: "image/png" },
      { name: "notes.txt", type: "text/plain" },
      { name: "ref.jpg", type: "image/jpeg" },
      { name: "", type: "image/webp" },
      { name: "anim.gif", type: "image/gif" },
    ]);
    expect(names).toEqual([
      { index: 0, name: "Pasted image 1.png" },
      { index: 2, name: "ref.jpg" },
      { index: 3, name: "Pasted image 2.png" },
    ]);
  });
});

describe("the draft after a failed send", () => {
  it.each([
    ["an empty draft takes the text back", "make it red", "", "make it red"],
    ["spaces only count as empty", "make it red", "  ", "make it red"],
    ["text typed meanwhile stays after it", "make it red", "and bigger", "make it red\n\nand bigger"],
    ["a draft that already holds it is kept", "make it red", "make it red please", "make it red please"],
  ])("%s", (_name, sent, current, expected) => {
    expect(restoredDraft(sent, current)).toBe(expected);
  });
});

describe("chip facts", () => {
  const t = (key: string, values: Record<string, unknown>) => `${key}:${String(values.formatted ?? values.count)}`;
  const n = (v: number) => v.toLocaleString("en");
  it.each<[string, Record<string, unknown>, string[]]>([
    ["video", { duration_seconds: 75.4, width: 1920, height: 1080 }, ["1:15", "1920×1080"]],
    ["video", { duration_seconds: 4.26, width: 0, height: 1080 }, ["4.3 s"]],
    ["audio", { duration_seconds: 59.6 }, ["1:00"]],
    ["document", { pages: 3 }, ["ko.attachments.pages:3"]],
    ["model", { vertices: 12500 }, ["ko.attachments.vertices:12,500"]],
    ["image", { width: 640, height: 360 }, ["640×360"]],
    ["image", { width: "640" }, []],
  ])("%s %j", (kind, meta, expected) => {
    expect(facts(kind, meta, t, n)).toEqual(expected);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [10 * 1024, "10 KB"],
    [5.25 * 1024 ** 2, "5.3 MB"],
    [3 * 1024 ** 5, "3072 TB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it("says short durations in seconds", () => {
    expect(formatMediaDuration(0.04)).toBe("0.0 s");
  });
});

describe("placeLine", () => {
  const folder = { name: "Hero plate", path: "/home/artist/Hero plate" };
  const fine = { state: "ready" as const, issue: null };
  const base = { deviceId: "d1", folder, device: null, computer: fine, thisComputer: "this computer" };
  it.each([
    { name: "no device plans only", input: { ...base, deviceId: null }, key: "ko.composer.onMock", openApps: false },
    {
      name: "an offline device elsewhere",
      input: { ...base, folder: null, device: { name: "Studio", status: "offline" as const } },
      key: "ko.composer.deviceOffline",
      values: { name: "Studio" },
      openApps: false,
    },
    {
      name: "an online device elsewhere",
      input: { ...base, folder: null, device: { name: "Studio", status: "online" as const } },
      key: "ko.composer.onDevice",
      values: { name: "Studio" },
      openApps: false,
    },
    {
      name: "an unknown device",
      input: { ...base, folder: null },
      key: "ko.composer.onDevice",
      values: { name: "this computer" },
      openApps: false,
    },
    {
      name: "the folder here, ready",
      input: base,
      key: "ko.composer.inFolder",
      values: { name: "this computer", folder: "Hero plate" },
      openApps: false,
    },
    {
      name: "the folder here, not connected",
      input: { ...base, computer: { state: "not_connected" as const, issue: null } },
      key: "ko.composer.inFolder",
      values: { name: "this computer", folder: "Hero plate" },
      openApps: false,
    },
    {
      name: "getting ready",
      input: { ...base, computer: { state: "getting_ready" as const, issue: null } },
      key: "ko.composer.gettingReady",
      openApps: false,
    },
    {
      name: "reconnecting",
      input: { ...base, computer: { state: "reconnecting" as const, issue: null } },
      key: "ko.composer.reconnecting",
      openApps: false,
    },
    {
      name: "an issue",
      input: { ...base, computer: { state: "not_connected" as const, issue: "cant_reach" as const } },
      key: "ko.computer.issue.cant_reach",
      openApps: true,
    },
    {
      name: "the folder gone",
      input: {
        ...base,
        folder: { ...folder, available: false },
        computer: { state: "not_connected" as const, issue: null },
      },
      key: "ko.computer.issue.folder_unavailable",
      openApps: true,
    },
    // A device offline matters only without a folder here: this computer answers for its own.
    {
      name: "a folder here beats an offline device",
      input: { ...base, device: { name: "Studio", status: "offline" as const } },
      key: "ko.composer.inFolder",
      values: { name: "this computer", folder: "Hero plate" },
      openApps: false,
    },
  ])("$name", ({ input, key, values, openApps }) => {
    const line = placeLine(input);
    expect(line.key).toBe(key);
    expect(line.openApps).toBe(openApps);
    if (values) expect(line.values).toEqual(values);
    expect(line.title).toBe(input.folder && input.deviceId ? input.folder.path : undefined);
  });
});

import { describe, expect, it } from "vitest";
import type { Device } from "../lib/contracts/device";
import { emptyTimeline, newToolItem, resultReferences } from "../lib/runs/reducer";
import type { Receipt, Timeline, ToolItem, ToolStatus } from "../lib/runs/types";
import { computerView, receipts, receiptView, type ComputerViewInput } from "./rules";

const T0 = "2026-12-14T10:00:00.000Z";

function step(id: string, status: ToolStatus, change: Partial<ToolItem> = {}): ToolItem {
  return { ...newToolItem(id, "r1", "maya.scene.create_cube", {}, T0), status, ...change };
}

const receipt = (change: Partial<Receipt>): Receipt => ({
  seconds: null,
  jobId: null,
  nativeRunId: null,
  nativeStatus: null,
  ref: null,
  verification: null,
  errorCode: null,
  ...change,
});

const timelineOf = (items: ToolItem[]): Timeline => ({ ...emptyTimeline("s1"), items });

describe("receipts", () => {
  it("lists the 30 newest finished steps, leaving active ones out", () => {
    const finished = Array.from({ length: 31 }, (_, i) => step(`s${i}`, i % 2 ? "failed" : "succeeded"));
    const active = (["queued", "running", "awaiting_approval"] as const).map((s) => step(`a-${s}`, s));
    const shown = receipts(timelineOf([...finished.slice(0, 10), ...active, ...finished.slice(10)]));
    expect(shown.map((s) => s.id)).toEqual(
      finished
        .slice(1)
        .reverse()
        .map((s) => s.id),
    );
  });

  it("lists a reference reported twice once, with the operation of the step that reported it first", () => {
    const first = step("one", "succeeded", {
      operation: "maya.save",
      receipt: receipt({ ref: "res://a" }),
      storedResult: { ref: "res://b", sha256: null, bytes: null },
    });
    const second = step("two", "succeeded", {
      operation: "maya.export",
      receipt: receipt({ ref: "res://b" }),
      storedResult: { ref: "res://a", sha256: null, bytes: null },
    });
    expect(resultReferences(timelineOf([first, second]))).toEqual([
      { ref: "res://a", operation: "maya.save", requestId: "one" },
      { ref: "res://b", operation: "maya.save", requestId: "one" },
    ]);
  });

  it.each<
    [
      string,
      ToolItem,
      { statusKey: string; statusValues?: Record<string, string>; tone: string; entries: [string, string][] },
    ]
  >([
    [
      "a short job to one decimal",
      step("s", "succeeded", { receipt: receipt({ seconds: 0.04, jobId: "job-7", verification: "PASSED" }) }),
      {
        statusKey: "ko.tool.status.succeeded",
        tone: "ok",
        entries: [
          ["ko.tool.receipt.job", "job-7"],
          ["ko.tool.receipt.verification", "PASSED"],
          ["ko.tool.receipt.duration", "0.0 s"],
        ],
      },
    ],
    [
      "a long job",
      step("s", "succeeded", { receipt: receipt({ seconds: 125.46 }) }),
      { statusKey: "ko.tool.status.succeeded", tone: "ok", entries: [["ko.tool.receipt.duration", "125.5 s"]] },
    ],
    [
      "zero seconds are a duration",
      step("s", "succeeded", { receipt: receipt({ seconds: 0 }) }),
      { statusKey: "ko.tool.status.succeeded", tone: "ok", entries: [["ko.tool.receipt.duration", "0.0 s"]] },
    ],
    [
      "the step's own error before the receipt's",
      step("s", "failed", { errorCode: "E_STEP", receipt: receipt({ errorCode: "E_RECEIPT" }) }),
      { statusKey: "ko.tool.status.failed", tone: "error", entries: [["ko.tool.receipt.error", "E_STEP"]] },
    ],
    [
      "the receipt's error alone",
      step("s", "uncertain", { receipt: receipt({ errorCode: "E_RECEIPT" }) }),
      { statusKey: "ko.tool.status.uncertain", tone: "warning", entries: [["ko.tool.receipt.error", "E_RECEIPT"]] },
    ],
    ["no receipt", step("s", "denied"), { statusKey: "ko.tool.status.denied", tone: "faint", entries: [] }],
    ["stopped", step("s", "cancelled"), { statusKey: "ko.tool.status.cancelled", tone: "faint", entries: [] }],
    [
      "queued for a known app",
      step("s", "queued"),
      { statusKey: "ko.tool.status.queued", statusValues: { app: "Maya" }, tone: "plain", entries: [] },
    ],
    [
      "queued for an unknown app",
      step("s", "queued", { operation: "vfx.thing", application: "vfx" }),
      { statusKey: "ko.tool.sent", tone: "plain", entries: [] },
    ],
  ])("receipt row: %s", (_, item, expected) => {
    const view = receiptView(item);
    expect(view.statusKey).toBe(expected.statusKey);
    expect(view.statusValues).toEqual(expected.statusValues ?? {});
    expect(view.tone).toBe(expected.tone);
    expect(view.entries.map((e) => [e.labelKey, e.value])).toEqual(expected.entries);
  });
});

describe("the computer of a session", () => {
  const devices: Device[] = [
    { id: "dev-online", name: "Render box", createdAt: T0, workspaceId: "w1", status: "online" },
    { id: "dev-here", name: "Studio PC", createdAt: T0, workspaceId: null, status: "offline" },
  ];
  const connected = { state: "connected" as const, workspace_id: "w1", device_id: "dev-here", last_error: null };
  const base: ComputerViewInput = {
    deviceId: "dev-here",
    status: connected,
    reconnecting: false,
    devices,
    readyApps: [],
  };

  it.each<
    [
      string,
      Partial<ComputerViewInput>,
      { title: object; subtitleKey: string | null; dot: string; pulsing?: boolean; inUse?: string | null },
    ]
  >([
    [
      "no computer",
      { deviceId: null },
      { title: { key: "ko.inspector.noApps" }, subtitleKey: "ko.inspector.demoWorkspace", dot: "idle" },
    ],
    [
      "this computer, ready, with apps",
      { readyApps: ["Maya 2025", "Blender 4.2"] },
      {
        title: { key: "ko.computer.thisComputer" },
        subtitleKey: "ko.computer.state.ready",
        dot: "ok",
        inUse: "Maya 2025, Blender 4.2",
      },
    ],
    [
      "this computer, ready, no app ready",
      {},
      { title: { key: "ko.computer.thisComputer" }, subtitleKey: "ko.computer.state.ready", dot: "ok" },
    ],
    [
      "this computer getting ready: apps not in use yet",
      { status: { ...connected, state: "connecting" }, readyApps: ["Maya 2025"] },
      {
        title: { key: "ko.computer.thisComputer" },
        subtitleKey: "ko.computer.state.getting_ready",
        dot: "active",
        pulsing: true,
      },
    ],
    [
      "this computer reconnecting",
      { reconnecting: true, status: { ...connected, state: "stopping" } },
      {
        title: { key: "ko.computer.thisComputer" },
        subtitleKey: "ko.computer.state.reconnecting",
        dot: "active",
        pulsing: true,
      },
    ],
    [
      "this computer, spawn failed",
      {
        status: {
          ...connected,
          state: "error",
          last_error: { code: "spawn_failed", message: "x" },
        } as ComputerViewInput["status"],
      },
      { title: { key: "ko.computer.thisComputer" }, subtitleKey: "ko.computer.issue.cant_reach", dot: "error" },
    ],
    [
      "another computer, online",
      { deviceId: "dev-online" },
      { title: { text: "Render box" }, subtitleKey: "ko.inspector.connected", dot: "ok" },
    ],
    [
      "a computer the list doesn't know",
      { deviceId: "dev-gone" },
      { title: { key: "ko.inspector.unknownComputer" }, subtitleKey: "ko.inspector.offline", dot: "idle" },
    ],
    [
      "this computer before the executor has a device id: by the list",
      { status: { ...connected, device_id: null } },
      { title: { text: "Studio PC" }, subtitleKey: "ko.inspector.offline", dot: "idle" },
    ],
    [
      "this computer before the executor has a device id, the list not answered yet: nothing said",
      { status: { ...connected, device_id: null }, devices: null },
      { title: { text: "" }, subtitleKey: null, dot: "idle" },
    ],
    [
      "no executor status yet: by the list",
      { status: null, deviceId: "dev-online" },
      { title: { text: "Render box" }, subtitleKey: "ko.inspector.connected", dot: "ok" },
    ],
  ])("%s", (_, change, expected) => {
    const view = computerView({ ...base, ...change });
    expect(view).toEqual({ pulsing: false, inUse: null, ...expected });
  });
});

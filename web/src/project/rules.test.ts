import { describe, expect, it } from "vitest";
import type { ExecutorSnapshot, Workspace } from "../bindings";
import { computersInOrder, folderField, troubleshootingRows, troubleshootingText, type TroubleInput } from "./rules";

const folder = (id: string, extra: Partial<Workspace> = {}): Workspace => ({
  id,
  path: `/home/ana/Korimel/${id}`,
  name: id,
  user_id: "u",
  last_used_at: 0,
  approval_policy: "ask",
  ...extra,
});

describe("the project folder field", () => {
  it.each([
    ["no list yet", undefined, { kind: "none" }],
    ["an empty list", { workspaces: [], active_id: null }, { kind: "none" }],
    [
      "no active folder",
      { workspaces: [folder("a")], active_id: null },
      { kind: "select", value: "", active: null, activeMissing: false },
    ],
    [
      "an active folder in place",
      { workspaces: [folder("a"), folder("b")], active_id: "b" },
      { kind: "select", value: "b", activeMissing: false },
    ],
    [
      "an active folder moved away",
      { workspaces: [folder("a", { available: false })], active_id: "a" },
      { kind: "select", value: "a", activeMissing: true },
    ],
    [
      "an active id of a folder not listed",
      { workspaces: [folder("a")], active_id: "gone" },
      { kind: "select", value: "", active: null },
    ],
  ] as const)("%s", (_label, list, expected) => {
    expect(folderField(list as never)).toMatchObject(expected);
  });

  it("offers every folder in list order and disables only the unavailable ones", () => {
    const field = folderField({
      workspaces: [folder("b", { available: true }), folder("a", { available: false }), folder("c")],
      active_id: null,
      application_paths: {},
    } as never);
    expect(field.kind === "select" && field.options.map((o) => [o.id, o.disabled])).toEqual([
      ["b", false],
      ["a", true],
      ["c", false],
    ]);
  });
});

describe("the computers list", () => {
  const d = (id: string) => ({ id });
  it.each([
    ["this one last", [d("a"), d("b"), d("me")], "me", ["me", "a", "b"]],
    ["this one in the middle", [d("a"), d("me"), d("b")], "me", ["me", "a", "b"]],
    ["this one not registered yet", [d("b"), d("a")], null, ["b", "a"]],
    ["this one unknown to the service", [d("b"), d("a")], "me", ["b", "a"]],
    ["empty", [], "me", []],
  ])("%s", (_label, devices, thisId, ids) => {
    expect(computersInOrder(devices, thisId).map((x) => x.id)).toEqual(ids);
  });
});

const snapshot = (extra: Partial<ExecutorSnapshot> = {}): ExecutorSnapshot =>
  ({
    state: "connected",
    workspace_id: "ws-1",
    device_id: "dev-1",
    runtime: { kind: "bundled", location: "/opt/korimel/executor" },
    catalog_digest: "cat-9",
    declared_operations: 0,
    advertised_operations: 0,
    applications: [],
    connected_applications: [],
    last_error: null,
    last_disconnect: null,
    pending_approvals: [],
    recent_requests: [],
    restarts: 0,
    started_at_ms: null,
    connected_at_ms: null,
    ...extra,
  }) as ExecutorSnapshot;

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key}${JSON.stringify(values)}` : key);

describe("troubleshooting", () => {
  const quiet: TroubleInput = {
    version: "1.4.0",
    serviceUrl: "https://api.test",
    helper: null,
    snapshot: snapshot(),
    apps: [],
  };

  it("leaves out Restarts, Last problem and Steps for a calm executor, and the copy still says restarts 0", () => {
    const labels = troubleshootingRows(quiet, t).map((r) => r.label);
    expect(labels).toEqual([
      "ko.apps.trouble.appVersion",
      "ko.apps.trouble.service",
      "ko.apps.trouble.state",
      "ko.apps.trouble.computerId",
      "ko.apps.trouble.folderId",
      "ko.apps.trouble.helperAt",
    ]);
    expect(troubleshootingText(quiet)).toBe(
      [
        "Korimel 1.4.0",
        "API: https://api.test",
        "Helper: ?  catalog cat-9 commands ?",
        "State: connected (restarts 0)",
        "Device: dev-1",
        "Workspace: ws-1",
        "Runtime: bundled /opt/korimel/executor",
        "Operations: 0 advertised of 0 declared",
      ].join("\n"),
    );
  });

  it("nothing known at all still makes the whole text", () => {
    expect(troubleshootingText({ version: null, serviceUrl: null, helper: null, snapshot: null, apps: [] })).toBe(
      [
        "Korimel ?",
        "API: ?",
        "Helper: ?  catalog ? commands ?",
        "State: unknown (restarts 0)",
        "Device: -",
        "Workspace: -",
        "Runtime: -",
        "Operations: 0 advertised of 0 declared",
      ].join("\n"),
    );
    expect(troubleshootingRows({ version: null, serviceUrl: null, helper: null, snapshot: null, apps: [] }, t)).toEqual(
      [],
    );
  });

  it("a troubled executor with a helper, applications and apps in use", () => {
    const input: TroubleInput = {
      ...quiet,
      helper: {
        version: "2.0.1",
        commit: "0123456789abcdef0123456789abcdef01234567",
        catalogDigest: "cat-10",
        commands: ["list", "test"],
      },
      snapshot: snapshot({
        state: "error",
        declared_operations: 12,
        advertised_operations: 9,
        applications: [
          {
            name: "blender",
            status: "INSTALLED",
            version: "4.1",
            executable: "/b",
            guidance: "",
            declared: 8,
            available: 7,
            unsupported: 1,
          },
        ],
        restarts: 2,
        last_error: { code: "executor_crashed", message: "It stopped." },
        last_disconnect: "socket closed",
      }),
      apps: [
        {
          id: "blender",
          state: "ready",
          problem: null,
          label: "Blender 4.1",
          install: { location: "/opt/blender", executable: "/opt/blender/blender" },
        },
        { id: "maya", state: "not_found", problem: null, label: "Maya", install: null },
        {
          id: "houdini",
          state: "problem",
          problem: "too_old",
          label: "Houdini 18",
          install: { location: "/opt/hfs18", executable: "/opt/hfs18/bin/houdini" },
        },
      ],
    };
    const rows = troubleshootingRows(input, t);
    expect(rows.map((r) => [r.label, r.value])).toEqual([
      ["ko.apps.trouble.appVersion", "1.4.0"],
      ["ko.apps.trouble.helper", "2.0.1 · 0123456789ab"],
      ["ko.apps.trouble.service", "https://api.test"],
      ["ko.apps.trouble.state", "error"],
      ["ko.apps.trouble.steps", 'ko.apps.trouble.stepsValue{"available":9,"declared":12}'],
      ["blender", 'installed · ko.apps.trouble.stepsValue{"available":7,"declared":8}'],
      ["Blender 4.1", "/opt/blender"],
      ["Houdini 18", "/opt/hfs18"],
      ["ko.apps.trouble.restarts", "2"],
      ["ko.apps.trouble.computerId", "dev-1"],
      ["ko.apps.trouble.folderId", "ws-1"],
      ["ko.apps.trouble.helperAt", "/opt/korimel/executor"],
      ["ko.apps.trouble.lastProblem", "executor_crashed: It stopped."],
      ["ko.apps.trouble.lastDisconnect", "socket closed"],
    ]);
    expect(troubleshootingText(input).split("\n").slice(2)).toEqual([
      "Helper: 2.0.1 0123456789abcdef0123456789abcdef01234567 catalog cat-10 commands list,test",
      "State: error (restarts 2)",
      "Device: dev-1",
      "Workspace: ws-1",
      "Runtime: bundled /opt/korimel/executor",
      "Operations: 9 advertised of 12 declared",
      "  blender: INSTALLED 4.1 7/8",
      "App blender: ready Blender 4.1 /opt/blender/blender",
      "App maya: not_found",
      "App houdini: problem (too_old) Houdini 18 /opt/hfs18/bin/houdini",
      "Last error: executor_crashed It stopped.",
      "Last disconnect: socket closed",
    ]);
  });
});

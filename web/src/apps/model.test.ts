import { describe, expect, it } from "vitest";
import type { AppInstall, AppsReport, AppTestResult, HelperApp } from "../bindings";
import type { AppTestRecord } from "../computer/apps-store";
import type { Platform } from "../lib/host";
import {
  appView,
  appViews,
  mainAction,
  refusalReason,
  rowFacts,
  searchedFolders,
  shownLocation,
  testLine,
} from "./model";

const install = (version: string | null, executable: string, extra: Partial<AppInstall> = {}): AppInstall => ({
  version,
  executable,
  location: executable.replace(/\/[^/]+$/, ""),
  source: "standard",
  supported: true,
  ...extra,
});
const b41 = install("4.1.0", "/opt/blender-4.1/blender");
const b36 = install("3.6.0", "/opt/blender-3.6/blender");
const app = (extra: Partial<HelperApp> = {}): HelperApp => ({
  id: "blender",
  name: "Blender",
  vendor: "Blender Foundation",
  installs: [b41, b36],
  chosen: null,
  searched: [],
  enabled: true,
  ...extra,
});
const finished = (ok: boolean, reason: string | null, seconds: number | null = null): AppTestRecord => ({
  status: ok ? "passed" : "failed",
  stage: "checking",
  startedAt: 0,
  result: { ok, id: "blender", version: "4.1.0", seconds, preview: null, reason } satisfies AppTestResult,
});
const running = (stage: string | null): AppTestRecord => ({ status: "running", stage, startedAt: 0, result: null });

describe("an application's row", () => {
  // name, app, test → state, problem, main action, shown location
  const cases: [string, HelperApp, AppTestRecord | null, string, string | null, string | null, string | null][] = [
    ["ready with the newest install", app(), null, "ready", null, null, null],
    ["nothing installed", app({ installs: [] }), null, "not_found", null, "locate", null],
    [
      "chosen install gone, cut after its bundle",
      app({ chosen: "/Applications/Blender.APP/Contents/MacOS/Blender" }),
      null,
      "problem",
      "location_missing",
      "locate",
      "/Applications/Blender.APP",
    ],
    [
      "chosen install gone, no bundle",
      app({ chosen: "/home/a/bin/blender" }),
      null,
      "problem",
      "location_missing",
      "locate",
      "/home/a/bin/blender",
    ],
    [
      "the first install too old",
      app({ installs: [{ ...b36, supported: false }, b41] }),
      null,
      "problem",
      "too_old",
      "locate",
      "/opt/blender-3.6",
    ],
    [
      "chosen by the artist",
      app({ installs: [b41, { ...b36, source: "chosen" }], chosen: b36.executable }),
      null,
      "ready",
      null,
      null,
      "/opt/blender-3.6",
    ],
    [
      "turned off hides its problem",
      app({ enabled: false, chosen: "/gone/blender" }),
      null,
      "off",
      null,
      "turn_on",
      null,
    ],
    ["turned off with no install", app({ enabled: false, installs: [] }), null, "off", null, "turn_on", null],
    ["test: no licence", app(), finished(false, "no_licence"), "problem", "no_licence", "test_again", null],
    [
      "test: did not start",
      app(),
      finished(false, "app_did_not_start"),
      "problem",
      "did_not_start",
      "test_again",
      null,
    ],
    ["test: timed out", app(), finished(false, "timed_out"), "problem", "timed_out", "test_again", null],
    ["test: an unknown reason", app(), finished(false, "exploded"), "problem", "test_failed", "test_again", null],
    ["test: no reason at all", app(), finished(false, null), "problem", "test_failed", "test_again", null],
    ["test: cancelled", app(), finished(false, "cancelled"), "ready", null, null, null],
    ["test: cannot test", app(), finished(false, "unsupported"), "ready", null, null, null],
    ["test: app gone meanwhile", app(), finished(false, "not_found"), "ready", null, null, null],
    ["test running", app(), running("saving"), "ready", null, "cancel_test", null],
    [
      "too old wins over a failed test",
      app({ installs: [{ ...b41, supported: false }] }),
      finished(false, "timed_out"),
      "problem",
      "too_old",
      "locate",
      "/opt/blender-4.1",
    ],
  ];
  it.each(cases)("%s", (_name, helperApp, test, state, problem, action, location) => {
    const view = appView(helperApp, test);
    expect({
      state: view.state,
      problem: view.problem,
      action: mainAction(view),
      location: shownLocation(view),
    }).toEqual({ state, problem, action, location });
  });

  it("uses the chosen install, or the first, and offers versions only when on with several", () => {
    const chosen = appView(app({ installs: [b41, { ...b36, source: "chosen" }], chosen: b36.executable }), null);
    expect(chosen.inUse?.version).toBe("3.6.0");
    expect(rowFacts(chosen)).toMatchObject({ versionPicker: true, located: true, dimmed: false });
    expect(rowFacts(appView(app({ enabled: false }), null))).toMatchObject({ versionPicker: false, dimmed: true });
    expect(rowFacts(appView(app({ installs: [b41] }), null)).versionPicker).toBe(false);
  });
});

describe("the listing as rows", () => {
  const cases: [string, AppsReport | undefined, Platform, string[]][] = [
    ["no report yet", undefined, "linux", ["maya", "blender", "houdini", "nuke", "unreal"]],
    [
      "a catalog still pending",
      { apps: [app()], origin: "catalog_pending" },
      "linux",
      ["maya", "blender", "houdini", "nuke", "unreal"],
    ],
    [
      "a catalog pending on macOS",
      { apps: [], origin: "catalog_pending" },
      "macos",
      ["maya", "blender", "houdini", "nuke"],
    ],
  ];
  it.each(cases)("placeholders for %s", (_name, report, platform, ids) => {
    const views = appViews(report, {}, platform);
    expect(views.map((v) => v.id)).toEqual(ids);
    expect(
      views.every(
        (v) => v.state === "looking" && v.enabled && v.test === null && shownLocation(v) === null && rowFacts(v).busy,
      ),
    ).toBe(true);
  });

  it("keeps the report's order and gives each app its own test", () => {
    const report = { apps: [app({ id: "nuke", name: "Nuke", installs: [] }), app()], origin: "helper" as const };
    const views = appViews(report, { blender: finished(false, "no_licence") }, "linux");
    expect(views.map((v) => [v.id, v.state])).toEqual([
      ["nuke", "not_found"],
      ["blender", "problem"],
    ]);
  });

  it("lists every searched folder once", () => {
    const views = appViews(
      {
        apps: [app({ searched: ["~/opt", "/usr/bin"] }), app({ id: "maya", searched: ["/usr/bin", "/opt"] })],
        origin: "helper",
      },
      {},
      "linux",
    );
    expect(searchedFolders(views)).toEqual(["~/opt", "/usr/bin", "/opt"]);
  });
});

describe("texts of tests and located paths", () => {
  it.each([
    ["no test", null, null],
    ["started, no stage yet", running(null), { kind: "running", key: "ko.apps.stage.waiting" }],
    ["a known stage", running("building_scene"), { kind: "running", key: "ko.apps.stage.building_scene" }],
    ["an unknown stage", running("warming_up"), { kind: "running", key: "ko.apps.stage.waiting" }],
    ["passed in 0.3 s", finished(true, null, 0.3), { kind: "passed", key: "ko.apps.testPassed", seconds: 1 }],
    ["passed in 0 s", finished(true, null, 0), { kind: "passed", key: "ko.apps.testPassed", seconds: 1 }],
    ["passed in 3.5 s", finished(true, null, 3.5), { kind: "passed", key: "ko.apps.testPassed", seconds: 4 }],
    ["passed in 12.4 s", finished(true, null, 12.4), { kind: "passed", key: "ko.apps.testPassed", seconds: 12 }],
    ["passed without seconds", finished(true, null, null), null],
    ["cannot test", finished(false, "unsupported"), { kind: "cannot_test", key: "ko.apps.cannotTest" }],
    ["failed: shown as the problem instead", finished(false, "timed_out"), null],
  ] as const)("%s", (_name, test, line) => {
    expect(testLine(test)).toEqual(line);
  });

  it.each([
    [null, null],
    [{ ok: true, id: "blender" }, null],
    [{ ok: false, id: "blender", reason: "not_this_app" }, "ko.apps.refused.not_this_app"],
    [{ ok: false, id: "blender", reason: "unsupported_version" }, "ko.apps.refused.unsupported_version"],
    [{ ok: false, id: "blender", reason: "unreadable" }, "ko.apps.refused.unreadable"],
    [{ ok: false, id: "blender", reason: "not_found" }, "ko.apps.refused.not_found"],
    [{ ok: false, id: "blender", reason: "hasOwnProperty" }, "ko.apps.refused.general"],
    [{ ok: false, id: "blender" }, "ko.apps.refused.general"],
  ])("refusal of %j", (check, key) => {
    expect(refusalReason(check)).toBe(key);
  });
});

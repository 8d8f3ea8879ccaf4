import { describe, expect, it } from "vitest";
import type { UpdatePhase } from "../bindings";
import { parseAppStatus, type AppStatus } from "../lib/contracts/app-status";
import { aboutRow, decideAction, updateView, type UpdateInputs } from "./view";

const info = { enabled: true, version: "1.0.0", platform: "linux-x86_64" };
const status = (over: Partial<Record<string, unknown>> = {}): AppStatus =>
  parseAppStatus({ latest_version: "1.1.0", update_available: false, update_required: false, reason: null, ...over });
const idle: UpdatePhase = { phase: "idle" };
const ready: UpdatePhase = { phase: "ready", version: "1.1.0" };
const base: UpdateInputs = { info, status: status(), phase: idle, forced: null, runActive: false };

describe("the app status as the page keeps it", () => {
  it("reads unknown reasons and empty release dates as null, and refuses a status without its flags", () => {
    expect(status({ reason: "maintenance", released_at: "" })).toMatchObject({
      reason: null,
      releasedAt: null,
      notes: null,
      downloadPage: null,
    });
    expect(status({ reason: "catalog" }).reason).toBe("catalog");
    expect(() => parseAppStatus({ update_available: true })).toThrow(
      "The API returned an unexpected app status (update_required).",
    );
  });
});

describe("the update orchestration", () => {
  it.each<
    [string, Partial<UpdateInputs>, boolean, ReturnType<typeof decideAction>, Partial<ReturnType<typeof updateView>>]
  >([
    ["nothing new", {}, false, null, { required: false, dialog: false, control: "none" }],
    [
      "an available update downloads by itself",
      { status: status({ update_available: true }) },
      false,
      "download",
      { required: false, version: "1.1.0" },
    ],
    [
      "a downloaded optional update waits for the artist",
      { status: status({ update_available: true }), phase: ready },
      false,
      null,
      { control: "ready" },
    ],
    [
      "…unless asked for after the run, which has ended",
      { status: status({ update_available: true }), phase: ready },
      true,
      "install",
      { control: "ready" },
    ],
    [
      "…and never while a run goes on",
      { status: status({ update_available: true }), phase: ready, runActive: true },
      true,
      null,
      { control: "ready" },
    ],
    [
      "a required update downloads and locks the page",
      { status: status({ update_required: true, reason: "minimum_version" }) },
      false,
      "download",
      { required: true, dialog: true, control: "none" },
    ],
    [
      "a required download installs by itself",
      { status: status({ update_required: true }), phase: ready },
      false,
      "install",
      { dialog: true },
    ],
    [
      "a required update waits for the run",
      { status: status({ update_required: true }), phase: ready, runActive: true },
      false,
      null,
      { dialog: false, waitingForRun: true },
    ],
    [
      "a refused request forces it though the status said no",
      { forced: "minimum_version" },
      false,
      "download",
      { required: true, reason: "minimum_version", dialog: true },
    ],
    [
      "the status's reason wins over the forced one",
      { status: status({ update_required: true, reason: "catalog" }), forced: "minimum_version" },
      false,
      "download",
      { reason: "catalog" },
    ],
    [
      "a failed download is not tried again by itself",
      { status: status({ update_available: true }), phase: { phase: "failed", step: "download", reason: "network" } },
      false,
      null,
      { control: "failed" },
    ],
    [
      "a build that does not update itself does nothing",
      { info: { ...info, enabled: false }, status: status({ update_available: true }) },
      true,
      null,
      { enabled: false, required: false, dialog: false },
    ],
  ])("%s", (_, inputs, afterRun, action, view) => {
    const all = { ...base, ...inputs };
    const derived = updateView(all);
    expect(derived).toMatchObject(view);
    expect(decideAction(derived, all.status, all.phase, all.runActive, afterRun)).toBe(action);
  });

  it("sends a build that does not update itself to the website when the service refuses it", () => {
    const view = updateView({ ...base, info: { ...info, enabled: false }, status: null, forced: "minimum_version" });
    expect(view).toMatchObject({ required: false, manual: true, dialog: true, dismissible: false });
  });

  it.each<[string, UpdatePhase, Partial<UpdateInputs>, boolean]>([
    [
      "a catalog requirement the download found no release for",
      { phase: "failed", step: "download", reason: "unavailable" },
      { forced: "catalog" },
      true,
    ],
    [
      "a catalog requirement whose download failed otherwise",
      { phase: "failed", step: "download", reason: "network" },
      { forced: "catalog" },
      false,
    ],
    [
      "a requirement of the service itself",
      { phase: "failed", step: "download", reason: "unavailable" },
      { forced: "catalog", status: status({ update_required: true }) },
      false,
    ],
    [
      "a refused request",
      { phase: "failed", step: "download", reason: "unavailable" },
      { forced: "minimum_version" },
      false,
    ],
  ])("lets the artist close the dialog only for %s", (_, phase, inputs, dismissible) => {
    expect(updateView({ ...base, ...inputs, phase }).dismissible).toBe(dismissible);
  });

  it.each<[string, number, number | null, number | null]>([
    ["a known size", 250, 1000, 0.25],
    ["more than announced", 1200, 1000, 1],
    ["an unknown size", 250, null, null],
    ["a size of 0", 250, 0, null],
    ["a negative size", 250, -1, null],
  ])("counts the progress of %s", (_, downloaded, total, progress) => {
    expect(updateView({ ...base, phase: { phase: "downloading", version: "1.1.0", downloaded, total } }).progress).toBe(
      progress,
    );
  });
});

describe("the About pane's updates row", () => {
  const at = Date.UTC(2026, 0, 1);
  const row = (
    phase: UpdatePhase,
    over: {
      status?: AppStatus | null;
      fetching?: boolean;
      failed?: boolean;
      checkedAt?: number;
      forced?: "minimum_version";
    } = {},
  ) => {
    const current = over.status === undefined ? status() : over.status;
    const view = updateView({ ...base, status: current, phase, forced: over.forced ?? null });
    return aboutRow({
      phase,
      view,
      status: current,
      fetching: over.fetching ?? false,
      failed: over.failed ?? false,
      checkedAt: over.checkedAt ?? at,
    });
  };
  const downloading: UpdatePhase = { phase: "downloading", version: "1.1.0", downloaded: 50, total: 200 };

  it.each<[string, ReturnType<typeof aboutRow>, string, unknown, unknown, boolean]>([
    [
      "downloading",
      row(downloading, { fetching: true }),
      "ko.updates.downloading",
      { key: "25%", literal: true },
      { kind: "check", disabled: true },
      true,
    ],
    ["checking", row({ phase: "checking" }), "ko.updates.preparing", null, { kind: "check", disabled: true }, true],
    ["ready", row(ready), "ko.updates.ready", null, { kind: "restart", disabled: false }, false],
    [
      "installing",
      row({ phase: "installing", version: "1.1.0" }),
      "ko.updates.restarting",
      null,
      { kind: "check", disabled: true },
      false,
    ],
    [
      "failed",
      row({ phase: "failed", step: "install", reason: "signature" }, { failed: true }),
      "ko.updates.failure.signature",
      null,
      { kind: "retry", disabled: false },
      false,
    ],
    [
      "status being fetched",
      row(idle, { fetching: true, failed: true }),
      "ko.updates.checking",
      null,
      { kind: "check", disabled: true },
      false,
    ],
    [
      "status failed after a success",
      row(idle, { failed: true }),
      "ko.updates.checkFailed",
      { key: "ko.updates.lastChecked", when: at },
      { kind: "check", disabled: false },
      false,
    ],
    [
      "status failed, never checked",
      row(idle, { failed: true, status: null, checkedAt: 0 }),
      "ko.updates.checkFailed",
      { key: "ko.updates.neverChecked" },
      { kind: "check", disabled: false },
      false,
    ],
    ["no status yet", row(idle, { status: null, checkedAt: 0 }), "ko.updates.checking", null, null, false],
    [
      "update available",
      row(idle, { status: status({ update_available: true }) }),
      "ko.updates.available",
      { key: "ko.updates.checkedAt", when: at },
      { kind: "check", disabled: false },
      false,
    ],
    [
      "required by a refusal",
      row(idle, { forced: "minimum_version" }),
      "ko.updates.available",
      { key: "ko.updates.checkedAt", when: at },
      { kind: "check", disabled: false },
      false,
    ],
    [
      "up to date",
      row(idle),
      "ko.updates.upToDate",
      { key: "ko.updates.checkedAt", when: at },
      { kind: "check", disabled: false },
      false,
    ],
  ])("%s", (_, shown, text, detail, button, progress) => {
    expect(shown.text.key).toBe(text);
    expect(shown.detail).toEqual(detail);
    expect(shown.button).toEqual(button);
    expect(shown.progress).toBe(progress);
  });

  it("shows a download of unknown size without a percentage", () => {
    expect(row({ ...downloading, total: 0 }).detail).toBeNull();
  });
});

import { describe, expect, it } from "vitest";
import { parseAccount } from "./account";
import { billingNeedsAttention, parseBillingSummary } from "./billing";
import { parseDeviceList } from "./device";
import { parseRun, parseSessionHistory } from "./run";
import { parseSessionList } from "./session";

const session = { id: "s1", title: "Lighting pass", device_id: "d1", workspace_id: "w1", created_at: "2026-03-01T10:00:00Z" };

describe("service payloads as the page keeps them", () => {
  it("reads the account with its display name", () => {
    expect(parseAccount({ id: "a1", email: "ana@studio.test", role: "artist", extra: 1 }).displayName).toBe("ana");
    expect(parseAccount({ id: "a1", email: "@studio.test", role: "artist" }).displayName).toBe("@studio.test");
    expect(() => parseAccount({ id: "", email: "x", role: "artist" })).toThrow("The API returned an unexpected account (id).");
  });

  it("keeps a session's fields, and its running flag only when sent", () => {
    const [kept] = parseSessionList([{ ...session, unknown: true }]);
    expect(kept).toEqual({ id: "s1", title: "Lighting pass", deviceId: "d1", workspaceId: "w1", application: null, createdAt: session.created_at, updatedAt: session.created_at });
    expect(parseSessionList([{ ...session, device_id: null, running: true }])[0]).toMatchObject({ deviceId: null, running: true });
  });

  it.each([
    ["an element without workspace_id", [session, { ...session, workspace_id: undefined }], "session (workspace_id)"],
    ["an empty device id", [session, { ...session, device_id: "" }], "session (device_id)"],
    ["an object instead of a list", { sessions: [] }, "session list ((root))"],
  ])("fails the whole session list on %s", (_, payload, what) => {
    expect(() => parseSessionList(payload)).toThrow(`The API returned an unexpected ${what}.`);
  });

  it("counts a computer online while it has a project folder", () => {
    const devices = parseDeviceList([
      { id: "d1", name: "studio", created_at: "2026-01-01T00:00:00Z", workspace_id: "w1" },
      { id: "d2", name: "laptop", created_at: "2026-01-01T00:00:00Z", workspace_id: null },
      { id: "d3", name: "render", created_at: "2026-01-01T00:00:00Z" },
    ]);
    expect(devices.map((d) => d.status)).toEqual(["online", "offline", "offline"]);
    expect(() => parseDeviceList([{ id: "d1", name: "x" }])).toThrow("The API returned an unexpected device (created_at).");
  });

  it.each([
    [{ outcome: "usage_limit" }, "usage_limit"],
    [{ outcome: "exploded" }, null],
    [{ outcome: null }, null],
    [{}, null],
  ])("reads a run's outcome %j as %s", (extra, outcome) => {
    const run = parseRun({ id: "r1", session_id: "s1", status: "completed", created_at: "2026-03-01T10:00:00Z", finished_at: null, ...extra });
    expect(run.outcome).toBe(outcome);
  });

  const attachment = { id: "f1", ordinal: 1, name: "plate.png", kind: "image", media_type: "image/png", bytes: 5, sha256: "ab" };
  const historyEntry = { run_id: "r1", status: "completed", outcome: null, user_message: "go", assistant_message: null };

  // Missing and null both read the default; a damaged attachment or run costs only itself.
  it.each([
    ["missing attachments", {}, []],
    ["null attachments", { attachments: null }, []],
    ["missing meta", { attachments: [attachment] }, [{}]],
    ["null meta", { attachments: [{ ...attachment, meta: null }] }, [{}]],
    ["kept meta", { attachments: [{ ...attachment, meta: { width: 1920 } }] }, [{ width: 1920 }]],
    ["meta that is no object", { attachments: [{ ...attachment, meta: "big" }, attachment] }, [{}]],
    ["an attachment without kind", { attachments: [{ ...attachment, kind: undefined }] }, []],
  ])("reads a history entry with %s", (_, extra, metas) => {
    expect(parseSessionHistory([{ ...historyEntry, ...extra }])[0].attachments.map((a) => a.meta)).toEqual(metas);
  });

  it("reads an attachment without ordinal as unnumbered", () => {
    expect(parseSessionHistory([{ ...historyEntry, attachments: [{ ...attachment, ordinal: undefined }] }])[0].attachments[0]).toMatchObject({ name: "plate.png", ordinal: null });
  });

  it("skips a damaged run and keeps the rest of the conversation", () => {
    const history = [
      { ...historyEntry, run_id: "r1" },
      { ...historyEntry, run_id: "r2", status: "exploded" },
      { ...historyEntry, run_id: "r3", attachments: {} },
      { ...historyEntry, run_id: "r4", user_message: undefined },
      "no record",
      { ...historyEntry, run_id: "r5" },
    ];
    expect(parseSessionHistory(history).map((run) => run.runId)).toEqual(["r1", "r5"]);
  });

  it("refuses a history that is no list", () => {
    expect(() => parseSessionHistory({ runs: [] })).toThrow("The API returned an unexpected session history ((root)).");
  });
});

describe("billing attention", () => {
  const usage = (session: number, week: number, limited = true) => ({
    session: { limited, used_percent: session, state: "running", resets_at: null },
    week: { limited, used_percent: week, state: "running", resets_at: null },
  });
  const summary = (extra: object) =>
    parseBillingSummary({
      enforced: true,
      can_run: true,
      blocked_reason: null,
      plan: null,
      usage: usage(10, 10),
      extra_usage: { enabled: false, balance: "0", expires_at: null },
      starter_available: false,
      ...extra,
    });

  it.each([
    ["no billing", null, false],
    ["room in both windows", summary({}), false],
    ["a session window at 79 %", summary({ usage: usage(79, 10) }), false],
    ["a session window at 80 %", summary({ usage: usage(80, 10) }), true],
    ["a week window at 99.6 % (rounded)", summary({ usage: usage(0, 99.6) }), true],
    ["windows without limits", summary({ usage: usage(95, 95, false) }), false],
    ["an account that cannot run", summary({ can_run: false, blocked_reason: "week_limit" }), true],
    ["a blocked account that is not enforced", summary({ enforced: false, can_run: false }), false],
    ["an unlimited account", summary({ unlimited: true, can_run: false, usage: usage(100, 100) }), false],
  ])("with %s: %s", (_, read, attention) => {
    expect(billingNeedsAttention(read)).toBe(attention);
  });
});

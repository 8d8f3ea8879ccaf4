import { describe, expect, it } from "vitest";
import { parseAccount } from "./account";
import { KorimelApiError } from "../errors";
import {
  balanceRow,
  billingNeedsAttention,
  blockedActions,
  blockedSentence,
  isUsageLimitError,
  parseBillingSummary,
  planStatus,
  sendBlock,
} from "./billing";
import { parseDeviceList } from "./device";
import { parseRun, parseSessionHistory } from "./run";
import { parseSessionList } from "./session";

const session = {
  id: "s1",
  title: "Lighting pass",
  device_id: "d1",
  workspace_id: "w1",
  created_at: "2026-03-01T10:00:00Z",
};

describe("service payloads as the page keeps them", () => {
  it("reads the account with its display name", () => {
    expect(parseAccount({ id: "a1", email: "ana@studio.test", role: "artist", extra: 1 }).displayName).toBe("ana");
    expect(parseAccount({ id: "a1", email: "@studio.test", role: "artist" }).displayName).toBe("@studio.test");
    expect(() => parseAccount({ id: "", email: "x", role: "artist" })).toThrow(
      "The API returned an unexpected account (id).",
    );
  });

  it("keeps a session's fields, and its running flag only when sent", () => {
    const [kept] = parseSessionList([{ ...session, unknown: true }]);
    expect(kept).toEqual({
      id: "s1",
      title: "Lighting pass",
      deviceId: "d1",
      workspaceId: "w1",
      application: null,
      createdAt: session.created_at,
      updatedAt: session.created_at,
    });
    expect(parseSessionList([{ ...session, device_id: null, running: true }])[0]).toMatchObject({
      deviceId: null,
      running: true,
    });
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
    expect(() => parseDeviceList([{ id: "d1", name: "x" }])).toThrow(
      "The API returned an unexpected device (created_at).",
    );
  });

  it.each([
    [{ outcome: "usage_limit" }, "usage_limit"],
    [{ outcome: "exploded" }, null],
    [{ outcome: null }, null],
    [{}, null],
  ])("reads a run's outcome %j as %s", (extra, outcome) => {
    const run = parseRun({
      id: "r1",
      session_id: "s1",
      status: "completed",
      created_at: "2026-03-01T10:00:00Z",
      finished_at: null,
      ...extra,
    });
    expect(run.outcome).toBe(outcome);
  });

  const attachment = {
    id: "f1",
    ordinal: 1,
    name: "plate.png",
    kind: "image",
    media_type: "image/png",
    bytes: 5,
    sha256: "ab",
  };
  const historyEntry = {
    run_id: "r1",
    status: "completed",
    outcome: null,
    user_message: "go",
    assistant_message: null,
  };

  // Missing and null both read the default.
  it.each([
    ["missing attachments", {}, []],
    ["null attachments", { attachments: null }, []],
    ["missing meta", { attachments: [attachment] }, [{}]],
    ["null meta", { attachments: [{ ...attachment, meta: null }] }, [{}]],
    ["kept meta", { attachments: [{ ...attachment, meta: { width: 1920 } }] }, [{ width: 1920 }]],
  ])("reads a history entry with %s", (_, extra, metas) => {
    expect(parseSessionHistory([{ ...historyEntry, ...extra }])[0].attachments.map((a) => a.meta)).toEqual(metas);
  });

  it("reads an attachment without ordinal as unnumbered", () => {
    expect(
      parseSessionHistory([{ ...historyEntry, attachments: [{ ...attachment, ordinal: undefined }] }])[0]
        .attachments[0],
    ).toMatchObject({ name: "plate.png", ordinal: null });
  });

  // One damaged record fails the history rather than a run vanishing from the conversation.
  it.each([
    ["a run of unknown status", { status: "exploded" }, "1.status"],
    ["attachments that are no list", { attachments: {} }, "1.attachments"],
    ["no user message", { user_message: undefined }, "1.user_message"],
    ["an attachment without kind", { attachments: [{ ...attachment, kind: undefined }] }, "1.attachments.0.kind"],
    ["a meta that is no object", { attachments: [{ ...attachment, meta: "big" }] }, "1.attachments.0.meta"],
  ])("refuses a history with %s", (_, damage, path) => {
    const history = [historyEntry, { ...historyEntry, run_id: "r2", ...damage }, { ...historyEntry, run_id: "r3" }];
    expect(() => parseSessionHistory(history)).toThrow(`The API returned an unexpected session history (${path}).`);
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

describe("billing rules", () => {
  const resets = "2026-03-06T09:00:00Z";
  const window = (resets_at: string | null) => ({ limited: true, used_percent: 100, state: "running", resets_at });
  const plan = { key: "pro", name: "Pro", status: "active", renews_at: null, cancel_at: null };
  const summary = (extra: object = {}) =>
    parseBillingSummary({
      enforced: true,
      can_run: false,
      blocked_reason: "week_limit",
      plan,
      usage: { session: window(null), week: window(resets) },
      extra_usage: { enabled: false, balance: "0.00", expires_at: null },
      starter_available: false,
      ...extra,
    });

  it.each<[string, object, object | null, string[]]>([
    [
      "a spent week with its reset",
      {},
      { key: "ko.billing.blocked.week_limit_until", time: resets },
      ["buy", "upgrade"],
    ],
    [
      "a spent session without a reset",
      { blocked_reason: "session_limit" },
      { key: "ko.billing.blocked.session_limit" },
      ["buy", "upgrade"],
    ],
    [
      "a spent window with money left",
      { extra_usage: { enabled: false, balance: "4.50", expires_at: null } },
      { key: "ko.billing.blocked.week_limit_until", time: resets },
      ["useExtraUsage", "upgrade"],
    ],
    [
      "a spent window with extra usage already on",
      { extra_usage: { enabled: true, balance: "4.50", expires_at: null } },
      { key: "ko.billing.blocked.week_limit_until", time: resets },
      ["buy", "upgrade"],
    ],
    [
      "no plan",
      { blocked_reason: "subscription_required" },
      { key: "ko.billing.blocked.subscription_required" },
      ["choose"],
    ],
    [
      "a failed payment",
      { blocked_reason: "payment_failed" },
      { key: "ko.billing.blocked.payment_failed" },
      ["updatePayment"],
    ],
    [
      "a spent balance",
      { blocked_reason: "credits_exhausted" },
      { key: "ko.billing.blocked.credits_exhausted" },
      ["buy"],
    ],
    ["a blocked account", { blocked_reason: "account_blocked" }, { key: "ko.billing.blocked.account_blocked" }, []],
    [
      "a reason this version does not know",
      { blocked_reason: "fraud_review" },
      { key: "ko.billing.blocked.unknown" },
      ["openBilling"],
    ],
    ["no reason at all", { blocked_reason: null }, { key: "ko.billing.blocked.unknown" }, ["openBilling"]],
    ["an account that can run", { can_run: true }, null, []],
    ["an account not enforced", { enforced: false }, null, []],
    ["an unlimited account", { unlimited: true }, null, []],
  ])("blocks %s", (_, extra, sentence, actions) => {
    expect(blockedSentence(summary(extra))).toEqual(sentence);
    expect(blockedActions(summary(extra))).toEqual(actions);
  });

  it("refuses to send for the account's block before a required update", () => {
    expect(sendBlock(summary({ blocked_reason: "account_blocked" }), true)).toEqual({
      key: "ko.billing.blocked.account_blocked",
    });
    expect(sendBlock(summary({ can_run: true }), true)).toEqual({ key: "ko.updates.sendBlocked" });
    expect(sendBlock(null, false)).toBeNull();
  });

  it.each<[string, object, object | null]>([
    ["a planless balance of 0.00", { plan: null }, { description: { key: "ko.billing.balanceOnly" }, buy: true }],
    ["an unlimited account with 0.00", { unlimited: true }, null],
    [
      "an unlimited account with money left",
      { unlimited: true, extra_usage: { enabled: false, balance: "0.01", expires_at: null } },
      { description: null, buy: false },
    ],
    [
      "an unlimited account in debt",
      { unlimited: true, extra_usage: { enabled: false, balance: "-3", expires_at: null } },
      null,
    ],
    [
      "a balance that expires",
      { extra_usage: { enabled: false, balance: "12", expires_at: resets } },
      { description: { key: "ko.billing.expires", date: resets }, buy: true },
    ],
    ["an active plan", {}, { description: null, buy: true }],
    [
      "a canceled plan",
      { plan: { ...plan, status: "canceled" } },
      { description: { key: "ko.billing.balanceOnly" }, buy: true },
    ],
  ])("shows the balance row for %s", (_, extra, row) => {
    expect(balanceRow(summary(extra))).toEqual(row);
  });

  it.each<[string, object, object]>([
    ["given until a date", { source: "admin", cancel_at: resets }, { key: "ko.billing.givenUntil", date: resets }],
    ["given", { source: "admin", status: "past_due" }, { key: "ko.billing.given" }],
    ["past due", { status: "past_due", renews_at: resets }, { key: "ko.billing.status.past_due", ember: true }],
    ["canceled", { status: "canceled", cancel_at: resets }, { key: "ko.billing.status.canceled" }],
    ["ending", { cancel_at: resets, renews_at: resets }, { key: "ko.billing.endsOn", date: resets }],
    ["renewing", { renews_at: resets }, { key: "ko.billing.renewsOn", date: resets }],
    ["active", {}, { key: "ko.billing.status.active" }],
  ])("names the plan's state: %s", (_, extra, shown) => {
    expect(planStatus(summary({ plan: { ...plan, ...extra } })!.plan!)).toEqual(shown);
  });

  it.each<[string, unknown, boolean]>([
    ["402", new KorimelApiError("no", "http", 402), true],
    ["the limit code", new KorimelApiError("no", "http", 403, "USAGE_LIMIT_REACHED"), true],
    ["the subscription code", new KorimelApiError("no", "http", 403, "SUBSCRIPTION_REQUIRED"), true],
    ["426", new KorimelApiError("no", "http", 426), false],
    ["a plain error", new Error("402"), false],
  ])("reads %s as a usage refusal or not", (_, error, refused) => {
    expect(isUsageLimitError(error)).toBe(refused);
  });
});

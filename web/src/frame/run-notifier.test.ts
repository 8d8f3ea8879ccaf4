import { describe, expect, it, vi } from "vitest";
import { notificationFor, runNotifier, type NotifiableTimeline } from "./run-notifier";

const empty: NotifiableTimeline = { items: [] };
const withOutcome = (outcome: string): NotifiableTimeline => ({ items: [{ kind: "outcome", runId: "r1", outcome }] });

describe("notificationFor", () => {
  it.each([
    [
      { type: "tool.progress", runId: "r1", requestId: "q1", phase: "awaiting_approval" },
      empty,
      "approval",
      "approval:q1",
    ],
    [{ type: "tool.progress", runId: "r1", requestId: "q1", phase: "running" }, empty, null, null],
    [{ type: "assets.question", runId: "r1", requestId: "q2" }, empty, "assets", "assets:q2"],
    [{ type: "run.finished", runId: "r1", status: "completed" }, empty, "finished", "run:r1"],
    [{ type: "run.finished", runId: "r1", status: "failed" }, empty, "failed", "run:r1"],
    [{ type: "run.finished", runId: "r1", status: "interrupted" }, empty, "failed", "run:r1"],
    [{ type: "run.finished", runId: "r1", status: "completed" }, withOutcome("usage_limit"), "usage_limit", "run:r1"],
    [{ type: "run.finished", runId: "r1", status: "completed" }, withOutcome("partial"), "unfinished", "run:r1"],
    [{ type: "run.finished", runId: "r2", status: "completed" }, withOutcome("partial"), "finished", "run:r2"],
    [{ type: "run.finished", runId: "r1", status: "cancelled" }, withOutcome("partial"), null, null],
    [{ type: "text.delta", runId: "r1" }, empty, null, null],
  ])("%j", (event, timeline, kind, key) => {
    expect(notificationFor(event, timeline)).toEqual(kind === null ? null : { kind, key });
  });
});

describe("runNotifier", () => {
  function setup(over: Partial<Parameters<typeof runNotifier>[0]> = {}) {
    const send = vi.fn(async () => {});
    const warn = vi.fn();
    const notifier = runNotifier({
      hasFocus: () => false,
      runNotificationsOn: async () => true,
      sessionTitle: (id) => `Session ${id}`,
      body: (kind) => `ko.session.notify.${kind}`,
      send,
      warn,
      ...over,
    });
    return { notifier, send, warn };
  }
  const approval = { type: "tool.progress", runId: "r1", requestId: "q1", phase: "awaiting_approval" };

  it("notifies once per key, with the session's title", async () => {
    const { notifier, send } = setup();
    await notifier("s1", approval, empty);
    await notifier("s1", approval, empty);
    expect(send).toHaveBeenCalledTimes(1);
    expect(send).toHaveBeenCalledWith("Session s1", "ko.session.notify.approval");
  });

  it("stays silent while the window has the focus, when turned off, and for a cancelled run", async () => {
    for (const over of [{ hasFocus: () => true }, { runNotificationsOn: async () => false }]) {
      const { notifier, send } = setup(over);
      await notifier("s1", approval, empty);
      expect(send).not.toHaveBeenCalled();
    }
    const { notifier, send } = setup();
    await notifier("s1", { type: "run.finished", runId: "r1", status: "cancelled" }, empty);
    expect(send).not.toHaveBeenCalled();
  });

  it("logs a failed notification as a warning and goes on", async () => {
    const failure = new Error("no daemon");
    const { notifier, warn } = setup({ send: async () => Promise.reject(failure) });
    await notifier("s1", approval, empty);
    expect(warn).toHaveBeenCalledWith("Could not notify about a run", failure);
  });
});

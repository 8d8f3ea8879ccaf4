import { describe, expect, it, vi } from "vitest";
import { newSessionTitle, sessionRequests, type SessionRecord } from "../lib/contracts/session";
import { KorimelApiError } from "../lib/errors";
import { createRequest, createSessionFor, otherOnlineDevices, sessionTarget } from "./create";
import { groupSessions, openSessionId, renameCommit, runStatusKey, sessionListView } from "./rules";

const NOW = Date.parse("2026-12-14T12:00:00.000Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();

const session = (id: string, updatedAt: string, running?: boolean): SessionRecord => ({
  id,
  title: id,
  deviceId: null,
  workspaceId: "w",
  application: null,
  createdAt: updatedAt,
  updatedAt,
  ...(running === undefined ? {} : { running }),
});

describe("session titles", () => {
  it.each([
    ["  Smoke  ", "Smoke"],
    ["   ", "Untitled session"],
    ["x".repeat(130), "x".repeat(120)],
    ["😀".repeat(121), "😀".repeat(120)],
  ])("%j is created as %j", (title, expected) => {
    expect(newSessionTitle(title, "Untitled session")).toBe(expected);
  });

  it.each([
    ["Old", "Old", null],
    ["   ", "Old", null],
    [" New ", "Old", "New"],
    ["y".repeat(121), "Old", null],
    ["😀".repeat(120), "Old", "😀".repeat(120)],
  ])("renaming %j from %j sends %j", (value, current, expected) => {
    expect(renameCommit(value, current)).toBe(expected);
  });

  it("sends the create body with null folder and device, and ids percent-encoded", () => {
    expect(sessionRequests.create({ title: " ", deviceId: null, workspaceId: null }, "Untitled session")).toEqual({
      method: "POST",
      path: "/v1/sessions",
      body: { title: "Untitled session", device_id: null, workspace_id: null },
    });
    expect(sessionRequests.remove("a/b?c").path).toBe("/v1/sessions/a%2Fb%3Fc");
    expect(() => sessionRequests.rename("a", "  ")).toThrow(KorimelApiError);
    expect(sessionRequests.rename("a", ` ${"😀".repeat(120)} `).body).toEqual({ title: "😀".repeat(120) });
  });
});

describe("the session list", () => {
  it("shows a failed list as a failure, not as an empty list", () => {
    const error = new Error("The API returned an unexpected session (device_id).");
    expect(sessionListView({ status: "error", error }, NOW)).toEqual({ kind: "failed", error });
    expect(sessionListView({ status: "error", error, data: [session("a", ago(0))] }, NOW)).toMatchObject({
      kind: "groups",
    });
    expect(sessionListView({ status: "success", data: [] }, NOW)).toEqual({ kind: "empty" });
    expect(sessionListView({ status: "pending" }, NOW)).toEqual({ kind: "loading" });
  });
});

describe("grouping", () => {
  it("puts a session of exactly 24 hours ago under the last 24 hours and drops unreadable times", () => {
    const list = [
      session("a", ago(86_400_000)),
      session("b", ago(86_400_001)),
      session("c", "soon"),
      session("d", ago(0)),
    ];
    const groups = groupSessions(list, NOW);
    expect(groups.recent.map((s) => s.id)).toEqual(["a", "d"]);
    expect(groups.earlier.map((s) => s.id)).toEqual(["b"]);
  });
});

describe("creating a session", () => {
  function deps() {
    return {
      serviceAccepts: vi.fn(async () => {}),
      createSession: vi.fn(async (input: { title: string; deviceId: string | null; workspaceId: string | null }) =>
        session(`new:${input.workspaceId}:${input.deviceId}`, ago(0)),
      ),
      createWorkspace: vi.fn(async (name: string) => ({ id: `folder:${name}` })),
      onFolderCreated: vi.fn(),
      invalidateWorkspaces: vi.fn(),
      ensureExecutorConnected: vi.fn<(folder: string) => Promise<{ device_id: string | null }>>(async () => ({
        device_id: "this-mac",
      })),
      onConnecting: vi.fn(),
      untitled: "Untitled session",
    };
  }

  it("makes a folder named after the session, waits for this computer, then creates once", async () => {
    const d = deps();
    const made = await createSessionFor(d, createRequest("  ", sessionTarget("__local__", "__new__")));
    expect(d.createWorkspace).toHaveBeenCalledWith("Untitled session");
    expect(d.onFolderCreated).toHaveBeenCalledWith("folder:Untitled session");
    expect(d.ensureExecutorConnected).toHaveBeenCalledWith("folder:Untitled session");
    expect(d.onConnecting.mock.calls).toEqual([[true], [false]]);
    expect(d.createSession).toHaveBeenCalledTimes(1);
    expect(made.id).toBe("new:folder:Untitled session:this-mac");
  });

  it("creates nothing when this computer never connects, and tells the dialog of the folder it made", async () => {
    const d = deps();
    d.ensureExecutorConnected.mockRejectedValueOnce(new Error("taking longer"));
    const request = createRequest("Smoke", sessionTarget("__local__", "__new__"));
    await expect(createSessionFor(d, request)).rejects.toThrow("taking longer");
    expect(d.createSession).not.toHaveBeenCalled();
    expect(d.onFolderCreated).toHaveBeenCalledWith("folder:Smoke");
    // The query client's second attempt of the same press makes no second folder.
    await createSessionFor(d, request);
    expect(d.createWorkspace).toHaveBeenCalledTimes(1);
    expect(d.createSession).toHaveBeenCalledWith({ title: "Smoke", deviceId: "this-mac", workspaceId: "folder:Smoke" });
  });

  it.each([
    ["a new folder", "__new__"],
    ["a chosen folder", "w1"],
  ])("with %s, a refusal of the service leaves no folder made and the executor where it was", async (_, folder) => {
    const d = deps();
    d.serviceAccepts.mockRejectedValueOnce(new Error("This version is too old."));
    await expect(createSessionFor(d, createRequest("Smoke", sessionTarget("__local__", folder)))).rejects.toThrow(
      "too old",
    );
    expect(d.createWorkspace).not.toHaveBeenCalled();
    expect(d.onFolderCreated).not.toHaveBeenCalled();
    expect(d.ensureExecutorConnected).not.toHaveBeenCalled();
  });

  it.each([
    ["__demo__", "w1", { deviceId: null, workspaceId: null }],
    ["device-2", "w1", { deviceId: "device-2", workspaceId: null }],
    ["__local__", "w1", { deviceId: "this-mac", workspaceId: "w1" }],
  ])("place %s sends %j", async (place, folder, expected) => {
    const d = deps();
    await createSessionFor(d, createRequest("T", sessionTarget(place, folder)));
    expect(d.createSession).toHaveBeenCalledWith({ title: "T", ...expected });
    expect(d.createWorkspace).not.toHaveBeenCalled();
  });

  it("does not offer this computer twice", () => {
    const devices = [
      { id: "this-mac", name: "Mac", status: "online" as const },
      { id: "pc", name: "PC", status: "online" as const },
      { id: "old", name: "Old", status: "offline" as const },
    ];
    expect(otherOnlineDevices(devices, "this-mac")).toEqual([{ id: "pc", name: "PC" }]);
  });
});

it.each([
  [{ activeRunId: null, stream: "offline" as const }, null],
  [{ activeRunId: "r", stream: null }, "ko.session.working"],
  [{ activeRunId: "r", stream: "live" as const }, "ko.session.working"],
  [{ activeRunId: "r", stream: "reconnecting" as const }, "ko.session.reconnecting"],
  [{ activeRunId: "r", stream: "offline" as const }, "ko.session.offline"],
  [{ activeRunId: "r", stream: "lost" as const }, "ko.session.followLost"],
])("the header of %j reads %s", (timeline, key) => {
  expect(runStatusKey(timeline)).toBe(key);
});

it.each([
  ["session", "a", undefined, "a"],
  ["session", "a", [{ id: "a" }, { id: "b" }], "a"],
  ["session", "gone", [{ id: "a" }], null],
  ["session", "a", [], null],
  ["session", null, [{ id: "a" }], null],
  ["apps", "a", [{ id: "a" }], null],
])("view %s with %s open and the list %j shows %s", (view, active, list, shown) => {
  expect(openSessionId(view, active, list)).toBe(shown);
});

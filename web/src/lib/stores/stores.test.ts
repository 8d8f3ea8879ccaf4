// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { UI_STORE_KEY, useUiStore } from "./ui-store";
import { WORKSPACE_STORE_KEY, useWorkspaceStore } from "./workspace-store";

const saved = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null")?.state;
const account = { id: "a1", email: "ana@studio.test", role: "artist", displayName: "ana" };

describe("the persisted stores", () => {
  it("keeps only the two sidebar flags under korimel-layout", () => {
    const ui = useUiStore.getState();
    ui.toggleLeftSidebar();
    ui.openPreferences("about");
    ui.setLastQuickPaneEntry("hello");
    expect(saved(UI_STORE_KEY)).toEqual({ leftSidebarVisible: false, rightSidebarVisible: true });
    expect(UI_STORE_KEY).toBe("korimel-layout");
  });

  it("keeps only the open session under korimel-last-session, and forgets the account's state on sign-out", () => {
    const ws = useWorkspaceStore.getState();
    ws.setAccount(account);
    ws.openSession("s1");
    ws.setView("apps");
    ws.setSessionRunning("s1", true);
    ws.setScrollAnchor("s1", { item: "x" });
    expect(saved(WORKSPACE_STORE_KEY)).toEqual({ activeSessionId: "s1" });

    useWorkspaceStore.getState().setAccount(null);
    expect(useWorkspaceStore.getState()).toMatchObject({
      account: null,
      activeSessionId: null,
      view: "session",
      previewPath: null,
      scrollAnchors: {},
      runningSessions: {},
    });
  });

  it("changes the running flags only when they differ", () => {
    const ws = useWorkspaceStore.getState();
    ws.setSessionRunning("s2", false);
    const before = useWorkspaceStore.getState().runningSessions;
    ws.setSessionRunning("s2", false);
    expect(useWorkspaceStore.getState().runningSessions).toBe(before);
    ws.setSessionRunning("s2", true);
    ws.setSessionRunning("s2", false);
    expect(useWorkspaceStore.getState().runningSessions).toEqual({});
  });

  it("writes local storage only when what it keeps changed", () => {
    const ws = useWorkspaceStore.getState();
    ws.openSession("s3");
    const write = vi.spyOn(Storage.prototype, "setItem");
    try {
      for (let i = 0; i < 50; i++) {
        ws.setSessionRunning("s3", i % 2 === 0);
        ws.setScrollAnchor("s3", { item: `x${i}` });
      }
      useUiStore.getState().setLastQuickPaneEntry("draft");
      expect(write).not.toHaveBeenCalled();
      ws.openSession("s4");
      expect(write).toHaveBeenCalledTimes(1);
      expect(saved(WORKSPACE_STORE_KEY)).toEqual({ activeSessionId: "s4" });
    } finally {
      write.mockRestore();
    }
  });
});

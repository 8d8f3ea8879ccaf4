// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { ExecutorSnapshot } from "../bindings";
import { configureClient, type KorimelClient } from "../lib/client";
import { parseSessionList, type SessionRecord } from "../lib/contracts/session";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { installBridge, removeBridge } from "../lib/test-bridge";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { NewSessionDialog } from "./NewSessionDialog";
import { SessionTitle } from "../timeline/SessionView";
import { SessionSidebar } from "./SessionSidebar";

const session = (id: string, title: string) => ({
  id,
  title,
  device_id: "dev_1",
  workspace_id: "w1",
  created_at: new Date().toISOString(),
});
const snapshot = (state: ExecutorSnapshot["state"], workspace_id: string | null, code?: string) =>
  ({
    state,
    workspace_id,
    device_id: "dev_1",
    last_error: code ? { code, message: code } : null,
  }) as unknown as ExecutorSnapshot;

function fakeClient(overrides: {
  listSessions?: () => Promise<unknown>;
  executor?: Partial<KorimelClient["executor"]>;
  createSession?: KorimelClient["createSession"];
}) {
  const client = {
    mode: "live",
    listSessions: overrides.listSessions ?? (async () => []),
    listDevices: async () => [],
    createSession: overrides.createSession ?? vi.fn(),
    executor: {
      status: async () => snapshot("stopped", null),
      onStatus: () => () => {},
      listWorkspaces: async () => ({ workspaces: [], active_id: null, application_paths: {} }),
      ...overrides.executor,
    },
  } as unknown as KorimelClient;
  configureClient(() => client);
}

function renderWith(children: ReactNode) {
  return render(<QueryClientProvider client={createQueryClient()}>{children}</QueryClientProvider>);
}

// On a loaded machine a render, or the query's retry a second later, can take seconds: every wait
// ends on what the page shows, and the bounds on the waits and the tests stay far beyond that.
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useUiStore.setState({ newSessionOpen: false });
  useWorkspaceStore.setState({ activeSessionId: null, view: "session" });
});

describe("the session list", () => {
  it("shows one bad session as the contract error with Try again, and the list once the service mends it", async () => {
    let payload: unknown[] = [
      session("ses_1", "Hero"),
      { id: "ses_2", title: "No folder", device_id: null, created_at: "2026-01-01T00:00:00Z" },
    ];
    const listSessions = vi.fn(async () => parseSessionList(payload));
    fakeClient({ listSessions });
    renderWith(<SessionSidebar />);

    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toMatch(/unexpected session \(workspace_id\)/);
    expect(screen.queryByTestId("sessions-empty")).toBeNull();

    payload = [session("ses_1", "Hero")];
    fireEvent.click(screen.getByText("Try again"));
    expect(await screen.findByText("Hero")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the new-session dialog", () => {
  it("tries once more after this computer failed, in the folder the first try made, and cannot be closed meanwhile", async () => {
    let listener: (s: ExecutorSnapshot) => void = () => {};
    let starts = 0;
    const createWorkspace = vi.fn(async (name: string) => ({ id: "w-new", name, path: "/p/hero", available: true }));
    const selectWorkspace = vi.fn(async (id: string) => ({ id }));
    const createSession = vi.fn(
      async (input: { title: string; deviceId: string | null; workspaceId: string | null }) => ({
        id: "ses_new",
        title: input.title,
        deviceId: input.deviceId,
        workspaceId: input.workspaceId!,
        application: null,
        createdAt: "",
        updatedAt: "",
      }),
    );
    fakeClient({
      createSession,
      executor: {
        createWorkspace: createWorkspace as never,
        selectWorkspace: selectWorkspace as never,
        onStatus: (callback) => {
          listener = callback;
          return () => {};
        },
        start: async () =>
          ++starts === 1 ? snapshot("error", "w-new", "spawn_failed") : snapshot("starting", "w-new"),
      },
    });
    useUiStore.setState({ newSessionOpen: true });
    renderWith(<NewSessionDialog />);

    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Hero" } });
    fireEvent.click(screen.getByTestId("create-session"));
    await waitFor(() => expect(starts).toBe(2));
    expect(screen.queryByTestId("new-session-error")).toBeNull();
    expect(screen.getByTestId("create-session").textContent).toBe("Getting your apps ready…");

    // Neither Cancel nor Escape ends it while the session is being made.
    const cancel = screen.getByTestId("new-session-cancel") as HTMLButtonElement;
    expect([cancel.disabled, (screen.getByTestId("create-session") as HTMLButtonElement).disabled]).toEqual([
      true,
      true,
    ]);
    fireEvent.click(cancel);
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Escape" });
    expect(useUiStore.getState().newSessionOpen).toBe(true);
    expect(screen.getByTestId("new-session-dialog")).toBeTruthy();

    act(() => listener(snapshot("connected", "w-new")));
    await waitFor(() => expect(useWorkspaceStore.getState().activeSessionId).toBe("ses_new"));
    expect(createWorkspace).toHaveBeenCalledTimes(1);
    expect(selectWorkspace.mock.calls).toEqual([["w-new"], ["w-new"]]);
    expect(createSession.mock.calls).toEqual([[{ title: "Hero", deviceId: "dev_1", workspaceId: "w-new" }]]);
    expect(useUiStore.getState().newSessionOpen).toBe(false);
  });
});

describe("a session row", () => {
  const record = (id: string, title: string, application: string | null): SessionRecord => ({
    id,
    title,
    deviceId: "dev_1",
    workspaceId: "w1",
    application,
    createdAt: new Date().toISOString(),
    updatedAt: new Date().toISOString(),
  });

  // The desktop's menu answers with `popup`; nothing else is asked of the shell here.
  const installMenu = (popup: (args: Record<string, unknown>) => Promise<unknown>) =>
    installBridge((cmd, args) =>
      cmd === "shell:menu.popup" ? popup(args) : Promise.reject(new Error(`not in this test: ${cmd}`)),
    );
  afterEach(removeBridge);

  const rowOf = (title: string) =>
    waitFor(() => {
      const row = screen.getAllByTestId("session-row").find((r) => r.textContent?.startsWith(title));
      expect(row).toBeTruthy();
      return row!;
    });

  it("shows its application: a dot of its own colour, the title and the label as tooltip, and the label in the header", async () => {
    fakeClient({
      listSessions: async () => [
        record("s1", "Smoke", "houdini"),
        record("s2", "Rig", "maya"),
        record("s3", "Plan", null),
      ],
    });
    useWorkspaceStore.setState({ activeSessionId: "s1", view: "session" });
    renderWith(
      <>
        <SessionSidebar />
        <SessionTitle sessionId="s1" />
      </>,
    );
    const smoke = await rowOf("Smoke");
    const rig = await rowOf("Rig");
    const plan = await rowOf("Plan");
    expect([smoke.title, rig.title, plan.title]).toEqual(["Smoke · Houdini", "Rig · Maya", "Plan"]);
    const dot = (row: HTMLElement) => row.querySelector("[data-testid=session-app-dot]");
    expect(dot(plan)).toBeNull();
    expect(dot(smoke)!.className).not.toBe(dot(rig)!.className);
    expect(screen.getByTestId("session-app").textContent).toBe("Houdini");
  });

  it.each([
    ["a right click", { clientX: 30, clientY: 12 }],
    ["the context-menu key", {}],
  ])("opens the desktop's own menu on %s, and its choice runs", async (_how, at) => {
    fakeClient({ listSessions: async () => [record("s1", "Smoke", "houdini")] });
    const invoke = installMenu(async () => "1");
    renderWith(<SessionSidebar />);
    const row = await rowOf("Smoke");
    fireEvent.contextMenu(row, at);
    await screen.findByTestId("delete-dialog");
    expect(invoke.mock.calls).toEqual([
      [
        "shell:menu.popup",
        expect.objectContaining({
          items: [
            { id: "0", text: "Rename", enabled: true },
            { id: "1", text: "Delete…", enabled: true },
          ],
        }),
      ],
    ]);
    expect(screen.queryByTestId("session-menu")).toBeNull();
  });

  it("opens the menu from the keyboard at the row's start edge, spreading in the reading direction", async () => {
    fakeClient({ listSessions: async () => [record("s1", "Smoke", null)] });
    const sent: Record<string, unknown>[] = [];
    installMenu(async (args) => {
      sent.push(args);
      return null;
    });
    const box = { left: 300, right: 500, top: 40, bottom: 68, width: 200, height: 28, x: 300, y: 40 };
    const rect = vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue(box as DOMRect);
    const rects = vi.spyOn(Element.prototype, "getClientRects").mockReturnValue([box] as unknown as DOMRectList);
    try {
      for (const dir of ["ltr", "rtl"]) {
        const { unmount } = renderWith(
          <div style={{ direction: dir as "ltr" | "rtl" }}>
            <SessionSidebar />
          </div>,
        );
        fireEvent.contextMenu(await rowOf("Smoke"));
        await waitFor(() => expect(sent).toHaveLength(dir === "ltr" ? 1 : 2));
        unmount();
      }
      expect(sent.map(({ x, y, rtl }) => ({ x, y, rtl }))).toEqual([
        { x: 308, y: 68, rtl: false },
        { x: 492, y: 68, rtl: true },
      ]);
    } finally {
      rect.mockRestore();
      rects.mockRestore();
    }
  });

  it("logs a menu the desktop could not show as a warning", async () => {
    fakeClient({ listSessions: async () => [record("s1", "Smoke", null)] });
    const refusal = new Error("no display");
    installMenu(() => Promise.reject(refusal));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      renderWith(<SessionSidebar />);
      fireEvent.contextMenu(await rowOf("Smoke"), { clientX: 30, clientY: 12 });
      await waitFor(() => expect(warn).toHaveBeenCalledWith("Session menu failed", refusal));
      expect(screen.queryByTestId("delete-dialog")).toBeNull();
    } finally {
      warn.mockRestore();
    }
  });
});
